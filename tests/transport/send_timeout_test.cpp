// The send time-out on real loopback sockets and pipes: a printer that
// accepts and stops reading makes a bounded send fail with the time named,
// an unbounded one wait as before; the bytes of a send that goes through are
// the same with or without the bound.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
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

// More than the sending and receiving buffers of loopback hold together.
std::string big_block() {
  std::string block(48 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return block;
}

PrinterPeer::Behaviour stalling() {
  PrinterPeer::Behaviour behaviour;
  behaviour.stall = true;
  return behaviour;
}

class SendTimeout : public TransportTest {
 protected:
  void TearDown() override {
    pelu_set_timeout(0);
    pelu_set_descriptor(-1);
    TransportTest::TearDown();
  }

  // The stalled send fails within a little more than the bound.
  static void expect_stall_fails(const std::string &block, int timeout_ms) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendbuf(block.data(), block.size()), -1);
    const double elapsed = seconds_since(start);
    EXPECT_GE(elapsed, timeout_ms / 1000.0 * 0.9);
    EXPECT_LT(elapsed, timeout_ms / 1000.0 + 3);
    EXPECT_EQ(pelu_last_error(), PELU_ERR_TIMEOUT);
    EXPECT_STREQ(pelu_error_message(), ("the printer took no data for " +
                                        std::to_string(timeout_ms) + " ms")
                                           .c_str());
  }
};

TEST_F(SendTimeout, SettingIsCheckedAndKeptPerPrinterRecord) {
  EXPECT_EQ(pelu_set_timeout(-1), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_BAD_ARGUMENT);
  EXPECT_EQ(pelu_set_timeout(0), 1);
  EXPECT_EQ(pelu_set_timeout(250), 1);

  // A new record has none: its socket send waits for the stalled printer.
  pelu_printer *other = pelu_printer_new();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(pelu_printer_select(other), 1);
  WgSocket();
  const std::string block = big_block();
  PrinterPeer printer(stalling());
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  std::atomic<bool> done{false};
  auto sent = std::async(std::launch::async, [&] {
    const int result = sendbuf(block.data(), block.size());
    done = true;
    return result;
  });
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(done) << "the new record's send gave up without a time-out";
  printer.stop_stalling();
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sent.get(), 1);
  Close();
  pelu_printer_select(nullptr);
  pelu_printer_free(other);

  // The own record kept its 250 ms.
  PrinterPeer stalled(stalling());
  ASSERT_EQ(Open("127.0.0.1", stalled.port()), 1);
  expect_stall_fails(block, 250);
}

TEST_F(SendTimeout, StalledTcpPrinterFailsTheSend) {
  const std::string block = big_block();
  PrinterPeer printer(stalling());
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  ASSERT_EQ(pelu_set_timeout(300), 1);
  expect_stall_fails(block, 300);
  // What went out before the stall arrives in order once the printer reads.
  printer.stop_stalling();
  Close();
  const std::string received = printer.wait_closed(30s);
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), block.size());
  EXPECT_TRUE(received == block.substr(0, received.size()));
}

TEST_F(SendTimeout, SlowPrinterWithinTheBoundGetsEverything) {
  const std::string block = big_block();
  PrinterPeer printer(stalling());
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  ASSERT_EQ(pelu_set_timeout(5000), 1);
  auto sent = std::async(std::launch::async,
                         [&] { return sendbuf(block.data(), block.size()); });
  std::this_thread::sleep_for(500ms);
  printer.stop_stalling();
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sent.get(), 1);
  Close();
  EXPECT_TRUE(printer.wait_closed(30s) == block);
}

// A listener whose one-place queue is full: the next connect gets no answer.
TEST_F(SendTimeout, BoundsTheConnect) {
  Fd listener = bound_socket(SOCK_STREAM, htonl(INADDR_LOOPBACK), false);
  ASSERT_EQ(listen(listener.get(), 0), 0);
  const int port = local_port(listener.get());
  Fd queued(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(queued.get(), reinterpret_cast<sockaddr *>(&address),
                    sizeof address),
            0);

  ASSERT_EQ(pelu_set_timeout(300), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Open("127.0.0.1", port), 0);
  const double elapsed = seconds_since(start);
  EXPECT_GE(elapsed, 0.25);
  EXPECT_LT(elapsed, 3.0);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_TIMEOUT);
  EXPECT_STREQ(pelu_error_message(),
               ("cannot connect to 127.0.0.1:" + std::to_string(port) +
                ": the printer did not answer within 300 ms")
                   .c_str());
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(nowConn, 0);

  // A printer that answers is connected as before, and the socket blocks.
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  EXPECT_EQ(fcntl(m_Socket, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(sendcommand("^L"), 1);
  Close();
  EXPECT_EQ(printer.wait_closed(), "^L\r\n");
}

// Descriptors nobody reads: a pipe as handed over (blocking), the same made
// non-blocking, and a stream socket pair.
struct StalledDescriptor {
  const char *name;
  bool socket_pair;
  bool non_blocking;
};

void PrintTo(const StalledDescriptor &row, std::ostream *out) {
  *out << row.name;
}

class StalledDescriptorTest
    : public SendTimeout,
      public ::testing::WithParamInterface<StalledDescriptor> {};

TEST_P(StalledDescriptorTest, FailsTheSendAfterTheBound) {
  int ends[2];
  if (GetParam().socket_pair) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  } else {
    ASSERT_EQ(pipe(ends), 0);
  }
  Fd reader(ends[0]), writer(ends[1]);
  if (GetParam().non_blocking) fcntl(writer.get(), F_SETFL, O_NONBLOCK);
  pelu_set_descriptor(writer.get());
  nowConn = PELU_CONN_FD;
  ASSERT_EQ(pelu_set_timeout(200), 1);
  const std::string block(4 << 20, 'x');
  expect_stall_fails(block, 200);
}

INSTANTIATE_TEST_SUITE_P(
    , StalledDescriptorTest,
    ::testing::Values(StalledDescriptor{"BlockingPipe", false, false},
                      StalledDescriptor{"NonBlockingPipe", false, true},
                      StalledDescriptor{"SocketPair", true, false}),
    pelu::test::row_name);

// One label's calls, raw bytes with NUL and high values.
void send_label() {
  setup(76, 10, 4, 0, 24, 0);
  InternalFont_TextOut("3", 10, 20, 1, 1, 0, "0", "Hello, bound");
  Bar_QRcode_S(300, 20, 4, std::string("A\0\xff", 3).c_str());
  std::string rows(100 * 300, '\0');
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<char>(i * 37);
  Qprint(50, 220, reinterpret_cast<const unsigned char *>(rows.data()), 800,
         300);
  sendcommand("E");
}

std::string tcp_bytes(int timeout_ms) {
  pelu_set_timeout(timeout_ms);
  PrinterPeer printer;
  EXPECT_EQ(Open("127.0.0.1", printer.port()), 1);
  send_label();
  Close();
  return printer.wait_closed();
}

// The pipe is read as the label is written, so a blocking write never
// stalls for long.
std::string pipe_bytes(int timeout_ms) {
  pelu_set_timeout(timeout_ms);
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  Fd reader(ends[0]), writer(ends[1]);
  std::string carried;
  std::thread collect([&] {
    char chunk[65536];
    ssize_t count;
    while ((count = read(reader.get(), chunk, sizeof chunk)) > 0)
      carried.append(chunk, static_cast<size_t>(count));
  });
  pelu_set_descriptor(writer.get());
  nowConn = PELU_CONN_FD;
  send_label();
  pelu_set_descriptor(-1);
  nowConn = 0;
  writer.reset();
  collect.join();
  return carried;
}

TEST_F(SendTimeout, BoundLeavesTheBytesAsTheyWere) {
  const std::string tcp_unbounded = tcp_bytes(0);
  ASSERT_GT(tcp_unbounded.size(), 30000u);
  EXPECT_TRUE(tcp_bytes(5000) == tcp_unbounded);
  EXPECT_TRUE(pipe_bytes(0) == tcp_unbounded);
  EXPECT_TRUE(pipe_bytes(5000) == tcp_unbounded);
}

}  // namespace
}  // namespace pelu::test
