// A printer stand-in for benchmarks: listens on 127.0.0.1 at a port of the
// system's choosing, accepts one connection and reads everything that
// arrives as fast as it can on a thread of its own, counting the bytes and,
// if asked, keeping them.
//
//   pelu::bench::LoopbackSink sink;
//   WgSocket();
//   Open("127.0.0.1", sink.port());    // nowConn is 1 from here on
//   ... sends ...
//   sink.wait_for(expected_total);     // everything has arrived
#ifndef PELU_BENCH_LOOPBACK_SINK_H
#define PELU_BENCH_LOOPBACK_SINK_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelu::bench {

class LoopbackSink {
 public:
  explicit LoopbackSink(bool keep_bytes = false) : keep_bytes_(keep_bytes) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address),
                    &length) != 0) {
      close(listener_);
      throw std::runtime_error("listen");
    }
    port_ = ntohs(address.sin_port);
    reader_ = std::thread([this] { drain(); });
  }

  // The library's side must have closed (or never opened) its connection,
  // so that the reader sees the end of the stream.
  ~LoopbackSink() {
    shutdown(listener_, SHUT_RDWR);  // wakes an accept that never came
    reader_.join();
    close(listener_);
  }

  LoopbackSink(const LoopbackSink &) = delete;
  LoopbackSink &operator=(const LoopbackSink &) = delete;

  int port() const { return port_; }
  std::uint64_t received() const {
    return received_.load(std::memory_order_acquire);
  }

  // Spins until `total` bytes have arrived since the start: the waiting
  // thread answers at once, as a printer that has the bytes would.
  void wait_for(std::uint64_t total) const {
    while (received() < total) {
    }
  }

  // The bytes kept so far (keep_bytes only), taken out of the sink.
  std::string take_bytes() {
    std::lock_guard lock(mutex_);
    std::string bytes;
    bytes.swap(kept_);
    return bytes;
  }

 private:
  void drain() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    std::vector<char> buffer(1 << 18);
    for (;;) {
      const ssize_t count = recv(connection, buffer.data(), buffer.size(), 0);
      if (count <= 0) break;
      if (keep_bytes_) {
        std::lock_guard lock(mutex_);
        kept_.append(buffer.data(), static_cast<std::size_t>(count));
      }
      received_.fetch_add(static_cast<std::uint64_t>(count),
                          std::memory_order_release);
    }
    close(connection);
  }

  const bool keep_bytes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<std::uint64_t> received_{0};
  std::mutex mutex_;
  std::string kept_;
  std::thread reader_;
};

}  // namespace pelu::bench

#endif  // PELU_BENCH_LOOPBACK_SINK_H
