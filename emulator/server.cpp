#include "server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace pelu::emu {

namespace {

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
    UniqueFd fd(socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                       address->ai_protocol));
    if (fd.get() < 0) continue;
    int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.get(), address->ai_addr, address->ai_addrlen) == 0 &&
        listen(fd.get(), 8) == 0)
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

// Written whole under a temporary name first, so a reader never sees half.
bool write_port_file(const std::string &path, int port) {
  std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << port << '\n';
    if (!file) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

void send_all(int fd, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n =
        send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client is gone; its bytes are still read
    sent += std::size_t(n);
  }
}

void serve_connection(int fd, Printer &printer) {
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string replies = printer.feed({buffer.data(), std::size_t(n)});
    if (!replies.empty()) send_all(fd, replies);
  }
  printer.end_of_stream();
}

}  // namespace

int serve(const Options &options, Printer &printer) {
  std::string error;
  UniqueFd listener = listen_on(options, error);
  if (listener.get() < 0) {
    std::cerr << "pelu-emu: " << error << '\n';
    return 1;
  }
  int port = bound_port(listener.get());
  if (!options.port_file.empty() && !write_port_file(options.port_file, port)) {
    std::cerr << "pelu-emu: cannot write " << options.port_file << '\n';
    return 1;
  }
  std::cerr << "pelu-emu: listening on " << options.host << ":" << port
            << std::endl;
  for (;;) {
    UniqueFd connection(
        accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::cerr << "pelu-emu: accept failed: " << std::strerror(errno) << '\n';
      return 1;
    }
    serve_connection(connection.get(), printer);
    if (options.once) return 0;
  }
}

}  // namespace pelu::emu
