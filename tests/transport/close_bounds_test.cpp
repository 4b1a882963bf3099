// Close lets the printer finish: it ends the stream first, reads what the
// printer still says until the printer closes, and gives up after a quiet
// while or a long chatter, so no printer can hold it for ever.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "transport_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using namespace std::chrono_literals;

// Reads until the library's end of the stream; true when it came.
bool read_to_end(int connection) {
  char chunk[4096];
  for (;;) {
    ssize_t count = recv(connection, chunk, sizeof chunk, 0);
    if (count == 0) return true;
    if (count < 0) return false;
  }
}

// What the printer does once the library's stream has ended.
struct AfterTheEnd {
  const char *name;
  std::function<void(int connection, const std::atomic<bool> &stop)> act;
  double least_seconds;
  double most_seconds;
};

void PrintTo(const AfterTheEnd &row, std::ostream *out) {
  *out << row.name;
}

const AfterTheEnd kPrinters[] = {
    {"ClosesAtOnce", [](int, const std::atomic<bool> &) {}, 0, 1.0},
    {"AnswersLateThenCloses",
     [](int connection, const std::atomic<bool> &) {
       std::this_thread::sleep_for(1s);
       const std::string answer(100000, 'R');
       send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
     },
     0.9, 3.5},
    {"StaysOpenSilently",
     [](int, const std::atomic<bool> &stop) {
       while (!stop) std::this_thread::sleep_for(10ms);
     },
     1.9, 4.0},
    {"ChattersForEver",
     [](int connection, const std::atomic<bool> &stop) {
       while (!stop && send(connection, "x", 1, MSG_NOSIGNAL) == 1)
         std::this_thread::sleep_for(50ms);
     },
     9.9, 13.0},
};

class CloseBounds : public TransportTest,
                    public ::testing::WithParamInterface<AfterTheEnd> {};

TEST_P(CloseBounds, EndsTheStreamThenWaitsWithinTheBound) {
  Fd listener = bound_socket(SOCK_STREAM, htonl(INADDR_LOOPBACK), true);
  ASSERT_EQ(Open("127.0.0.1", local_port(listener.get())), 1);
  Fd connection(accept(listener.get(), nullptr, nullptr));
  ASSERT_GE(connection.get(), 0);
  ASSERT_EQ(sendcommand("~S"), 1);

  std::atomic<bool> stop{false};
  std::atomic<bool> saw_end{false};
  std::thread printer([&] {
    saw_end = read_to_end(connection.get());
    GetParam().act(connection.get(), stop);
    connection.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  Close();
  const double elapsed = seconds_since(start);
  stop = true;
  printer.join();

  EXPECT_TRUE(saw_end);
  EXPECT_GE(elapsed, GetParam().least_seconds);
  EXPECT_LT(elapsed, GetParam().most_seconds);
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(nowConn, 0);
}

INSTANTIATE_TEST_SUITE_P(, CloseBounds, ::testing::ValuesIn(kPrinters),
                         pelu::test::row_name);

// The debug line comes first, as before, and a listening socket closes at
// once: it has no printer to wait for.
using TransportClose = TransportTest;

TEST_F(TransportClose, ListeningSocketClosesAtOnce) {
  ASSERT_TRUE(bind_at_a_free_port(SOCK_STREAM,
                                  [](int port) { return Listen(port) == 1; }));
  const int listening = m_Socket;
  PeluDebug = 1;
  StdoutCapture out;
  const auto start = std::chrono::steady_clock::now();
  Close();
  EXPECT_LT(seconds_since(start), 0.5);
  EXPECT_EQ(out.take(),
            "\t[Close]Close socket " + std::to_string(listening) + "\n");
}

}  // namespace
}  // namespace pelu::test
