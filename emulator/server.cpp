#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

#include "label_output.h"

namespace pelu::emu {

namespace {

// After a stop request, how long a connection in the middle of a label may
// stay quiet before its label is rendered as it stands.
constexpr int kStopGraceMs = 1000;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd &operator=(UniqueFd &&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddrInfoDeleter {
  void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

// The kernel caps a listen backlog at net.core.somaxconn; asking for that
// much keeps clients that connect at once from being dropped while one
// connection is served.
int system_backlog() {
  std::ifstream limit("/proc/sys/net/core/somaxconn");
  int backlog = 0;
  if (limit >> backlog && backlog > 0) return backlog;
  return SOMAXCONN;
}

UniqueFd listen_on(const Options &options, std::string &error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  int lookup =
      getaddrinfo(options.host.c_str(), options.port.c_str(), &hints, &found);
  if (lookup != 0) {
    error = "cannot resolve " + options.host + ": " + gai_strerror(lookup);
    return UniqueFd();
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  for (addrinfo *address = found; address; address = address->ai_next) {
    UniqueFd fd(socket(address->ai_family,
                       address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                       address->ai_protocol));
    if (fd.get() < 0) continue;
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.get(), address->ai_addr, address->ai_addrlen) == 0 &&
        listen(fd.get(), system_backlog()) == 0)
      return fd;
    error = "cannot listen on " + options.host + ":" + options.port + ": " +
            std::strerror(errno);
  }
  if (error.empty()) error = "no address to listen on";
  return UniqueFd();
}

int bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return -1;
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
}

void send_all(int fd, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n =
        send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client is gone: its answer is dropped
    sent += std::size_t(n);
  }
}

bool readable_now(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

// One connection, from accept to close.
class Connection {
 public:
  Connection(int fd, Printer &printer, const Options &options,
             const StopSignals &stop)
      : fd_(fd), printer_(printer), options_(options), stop_(stop) {
    if (options.idle_timeout > 0) {
      // A client that stops reading cannot hold the printer either.
      timeval limit{options.idle_timeout, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
  }

  // Serves the connection to its end; true when a stop was asked meanwhile.
  bool serve() {
    std::vector<std::uint8_t> buffer(1 << 16);
    while (wait_for_bytes()) {
      ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      send_all(fd_, printer_.feed({buffer.data(), std::size_t(n)}));
      if (stopping_ && printer_.labels_done() > labels_at_stop_ &&
          !printer_.busy())
        break;
    }
    // Answers to a query the stream ended with go to this client or
    // nowhere, never to the next one.
    send_all(fd_, printer_.end_of_stream());
    return stopping_;
  }

 private:
  // True when bytes (or the end of the stream) can be read.
  bool wait_for_bytes() {
    for (;;) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
      int timeout = stopping_                   ? kStopGraceMs
                    : options_.idle_timeout > 0 ? options_.idle_timeout * 1000
                                                : -1;
      int count = poll(ready, stopping_ || stop_.fd() < 0 ? 1 : 2, timeout);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return false;
      if (count == 0) {
        if (!stopping_)
          printer_.warn("connection idle for " +
                        std::to_string(options_.idle_timeout) + " s, closed");
        return false;
      }
      if (ready[1].revents & POLLIN) {
        stop_.take();
        stopping_ = true;
        labels_at_stop_ = printer_.labels_done();
        // Between labels with nothing more sent, there is nothing to finish.
        if (!printer_.busy() && !readable_now(fd_)) return false;
        continue;
      }
      return true;
    }
  }

  int fd_;
  Printer &printer_;
  const Options &options_;
  const StopSignals &stop_;
  bool stopping_ = false;
  int labels_at_stop_ = 0;
};

// The next connection, or -1 once a stop is asked (or accept fails).
int next_connection(int listener, const StopSignals &stop, bool &stopped) {
  for (;;) {
    pollfd ready[2] = {{listener, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    int count = poll(ready, stop.fd() < 0 ? 1 : 2, -1);
    if (count < 0 && errno == EINTR) continue;
    if (count > 0 && (ready[1].revents & POLLIN)) {
      stop.take();
      stopped = true;
      return -1;
    }
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
    std::cerr << "pelu-emu: accept failed: " << std::strerror(errno) << '\n';
    return -1;
  }
}

}  // namespace

int serve(const Options &options, Printer &printer, const StopSignals &stop) {
  std::string error;
  UniqueFd listener = listen_on(options, error);
  if (listener.get() < 0) {
    std::cerr << "pelu-emu: " << error << '\n';
    return 1;
  }
  int port = bound_port(listener.get());
  std::string port_line = std::to_string(port) + "\n";
  if (!options.port_file.empty() &&
      !write_whole_file(options.port_file, port_line)) {
    std::cerr << "pelu-emu: cannot write " << options.port_file << '\n';
    return 1;
  }
  std::cerr << "pelu-emu: listening on " << options.host << ":" << port
            << std::endl;
  for (;;) {
    bool stopped = false;
    UniqueFd connection(next_connection(listener.get(), stop, stopped));
    if (stopped) return 0;
    if (connection.get() < 0) return 1;
    if (Connection(connection.get(), printer, options, stop).serve() ||
        options.once)
      return 0;
  }
}

}  // namespace pelu::emu
