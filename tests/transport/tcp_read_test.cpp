// Read: the reply ends after three quiet seconds, when the peer has gone or
// when the buffer is full. The cases that wait the full three seconds are
// the TransportQuietRead suite.
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

using std::chrono::steady_clock;

class TransportRead : public TransportTest {
 protected:
  // Open can return before the peer has accepted, since the kernel completes the handshake by
  // itself. Waiting here makes sure the peer has a connection before a test asks it to reply or to
  // close.
  void connect_to(PrinterPeer &printer) {
    ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
    ASSERT_TRUE(printer.wait_accepted());
  }
};

TEST_F(TransportRead, WithoutSocketLeavesBufferAlone) {
  PeluDebug = 1;
  StdoutCapture output;
  char buffer[8] = "keep";
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(output.take(), "\t[Read] Socket Not Open Yet!\n");
  EXPECT_STREQ(buffer, "keep");
}

TEST_F(TransportRead, ReturnsAtOnceWhenPeerCloses) {
  PrinterPeer printer;
  connect_to(printer);
  ASSERT_TRUE(printer.reply("STATUS 00"));
  printer.close_connection();
  char buffer[32] = {};
  auto start = steady_clock::now();
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 1);
  // The bound of two seconds tells this ending from the one by silence, which takes about three.
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_STREQ(buffer, "STATUS 00");
}

TEST_F(TransportRead, ReturnsAtOnceWhenBufferIsFull) {
  PrinterPeer printer;
  connect_to(printer);
  ASSERT_TRUE(printer.reply("0123456789"));
  // Read is given only four of the five bytes, so the last stays zero and ends the string. The
  // other six characters of the reply are not waited for or returned.
  char buffer[5] = {};
  auto start = steady_clock::now();
  EXPECT_EQ(Read(buffer, 4, 0), 1);
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_STREQ(buffer, "0123");
}

// A connection that the printer resets makes the next receive fail.
TEST_F(TransportRead, ReceiveErrorIsAlwaysReported) {
  // Plain sockets are used in place of PrinterPeer because the test needs the accepted descriptor
  // itself to set its linger option.
  Fd listener = bound_socket(SOCK_STREAM, htonl(INADDR_LOOPBACK), true);
  Fd client(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(local_port(listener.get())));
  ASSERT_EQ(connect(client.get(), reinterpret_cast<sockaddr *>(&address),
                    sizeof address),
            0);
  Fd printer_side(accept(listener.get(), nullptr, nullptr));
  ASSERT_GE(printer_side.get(), 0);
  // Linger switched on with a time of zero makes close send a reset, where a normal close would
  // look like an orderly end of the reply.
  linger reset_on_close{1, 0};
  ASSERT_EQ(setsockopt(printer_side.get(), SOL_SOCKET, SO_LINGER,
                       &reset_on_close, sizeof reset_on_close),
            0);
  printer_side.reset();
  // release gives up ownership, so the descriptor is closed once, by the library's Close in
  // TearDown, and not a second time by Fd.
  SetSocket(client.release());

  StdoutCapture output;
  char buffer[8] = {};
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 0);
  // PeluDebug is 0 here, as SetUp left it: unlike the other lines in this suite, this one does not
  // depend on it.
  EXPECT_EQ(output.take(), "\t[Read] Socket Error\n");
}

// The quiet seconds: each of these waits about three seconds.
class TransportQuietRead : public TransportRead {};

TEST_F(TransportQuietRead, NoInputEndsAfterThreeQuietSeconds) {
  PrinterPeer printer;
  connect_to(printer);
  PeluDebug = 1;
  StdoutCapture output;
  char buffer[8] = "keep";
  auto start = steady_clock::now();
  // Read returns 1 although nothing came and the buffer is untouched. A caller can't take 1 to
  // mean that there is data.
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 1);
  double waited = seconds_since(start);
  EXPECT_EQ(output.take(),
            "\t[Read]Try Count:1\n\t[Read]Try Count:2\n\t[Read]Try Count:3\n");
  EXPECT_GT(waited, 2.8);
  EXPECT_LT(waited, 10.0);
  EXPECT_STREQ(buffer, "keep");
}

TEST_F(TransportQuietRead, PiecesAreJoinedAndQuietCountRestarts) {
  PrinterPeer printer;
  connect_to(printer);
  // The second piece comes half a second after the first, within the wait for more input, so one
  // Read call has to collect both.
  std::thread replies([&] {
    printer.reply("first ");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    printer.reply("second");
  });
  char buffer[32] = {};
  auto start = steady_clock::now();
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 1);
  double waited = seconds_since(start);
  // The thread must be joined on every path, since destroying a joinable std::thread ends the
  // process. That is why no ASSERT, which could return early, stands between its start and this
  // line.
  replies.join();
  EXPECT_STREQ(buffer, "first second");
  // About 0.5 + 3 = 3.5 seconds are expected. A Read that stopped three seconds after the first
  // piece would stay below this bound.
  EXPECT_GT(waited, 3.3);  // three quiet seconds after the second piece
  EXPECT_LT(waited, 10.0);
}

TEST_F(TransportQuietRead, RcvBufWithoutReplyGivesZero) {
  PrinterPeer printer;
  connect_to(printer);
  char buffer[16] = {};
  auto start = steady_clock::now();
  // The length is that of the text in the buffer up to its first zero byte, so the buffer must be
  // zeroed beforehand for silence to give 0.
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 0);
  EXPECT_GT(seconds_since(start), 2.8);
}

TEST_F(TransportQuietRead, DebugLinesOfAReply) {
  PrinterPeer printer;
  connect_to(printer);
  ASSERT_TRUE(printer.reply("R"));
  // Once the reply is known to have arrived, the first wait inside Read finds it at once and the
  // order of lines is fixed. Debugging is still off, so this call adds no line of its own.
  ASSERT_TRUE(WaitInputData(5));
  PeluDebug = 1;
  StdoutCapture output;
  char buffer[8] = {};
  EXPECT_EQ(Read(buffer, sizeof buffer, 0), 1);
  // Count 0 follows the piece received; counts 1 to 3 are the quiet seconds after it. A wait that
  // runs out prints no Finish line.
  EXPECT_EQ(output.take(),
            "\t[WaitInputData] Finish:1\n\t[Read]Try Count:0\n"
            "\t[Read]Try Count:1\n\t[Read]Try Count:2\n\t[Read]Try Count:3\n");
  EXPECT_STREQ(buffer, "R");
}

}  // namespace
}  // namespace pelu::test
