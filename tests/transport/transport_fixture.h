// Shared pieces of the transport tests: a clean socket state per test,
// captured standard output and loopback ports in known states.
#ifndef PELU_TESTS_TRANSPORT_FIXTURE_H
#define PELU_TESTS_TRANSPORT_FIXTURE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "library_state.h"
#include "pelu.h"
#include "printer_peer.h"

namespace pelu::test {

// Starts every test without a socket, on USB, quiet; leaves it that way.
using TransportTest = LibraryStateTest;

// Collects what the library prints to standard output in between.
class StdoutCapture {
 public:
  StdoutCapture() {
    fflush(stdout);
    ::testing::internal::CaptureStdout();
  }
  ~StdoutCapture() {
    if (!taken_) take();
  }
  std::string take() {
    fflush(stdout);
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

inline int local_port(int descriptor) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

// A socket of `type` bound to 127.0.0.1 or any address at an ephemeral
// port, listening when asked: the port is then taken, or (bound only)
// refuses connections.
inline Fd bound_socket(int type, in_addr_t address, bool listening) {
  Fd bound(socket(AF_INET, type, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = address;
  bind(bound.get(), reinterpret_cast<sockaddr *>(&local), sizeof local);
  if (listening) listen(bound.get(), 4);
  return bound;
}

// A port that was free a moment ago.
inline int free_port(int type) {
  return local_port(bound_socket(type, htonl(INADDR_ANY), false).get());
}

// Calls bind_at(port) with ports that were free a moment ago until it
// returns true: a test running in parallel may take a port between its
// release and the bind, so one lost race only costs another attempt.
template <typename BindAt>
bool bind_at_a_free_port(int type, BindAt bind_at) {
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt)
    if (bind_at(free_port(type))) return true;
  return false;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace pelu::test

#endif  // PELU_TESTS_TRANSPORT_FIXTURE_H
