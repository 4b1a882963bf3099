// A printer on TCP that misbehaves: it closes in the middle of a graphic,
// resets the connection while a reply is read, stops reading for a while,
// refuses the connection, or sends more than the reply buffer holds. Each
// fault must end in the documented result, lose or reorder no byte that did
// go out, and leave the library ready for the next connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library_state.h"
#include "pelu.h"
#include "printer_peer.h"
#include "row_name.h"

namespace {

using namespace std::chrono_literals;
using pelu::test::Fd;
using pelu::test::LibraryStateTest;
using pelu::test::PrinterPeer;

// A recognisable byte pattern: any loss or reordering shows.
std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

// A loopback listener that the test drives itself, for faults the printer
// stand-in does not make (a reset).
class RawListener {
 public:
  RawListener() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.get(), reinterpret_cast<sockaddr *>(&address),
             sizeof address) != 0 ||
        listen(listener_.get(), 1) != 0 ||
        getsockname(listener_.get(), reinterpret_cast<sockaddr *>(&address),
                    &length) != 0)
      ADD_FAILURE() << "listener: " << std::strerror(errno);
    port_ = ntohs(address.sin_port);
  }
  int port() const { return port_; }
  // The connection the library made (it is queued once Open returned).
  Fd accept_one() { return Fd(accept(listener_.get(), nullptr, nullptr)); }

 private:
  Fd listener_;
  int port_ = 0;
};

// Whether `count` received bytes wait unread on the library's socket: a
// read then meets the whole reply at once.
bool wait_until_waiting(std::size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  int waiting = 0;
  while (ioctl(m_Socket, FIONREAD, &waiting) == 0 &&
         static_cast<std::size_t>(waiting) < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return static_cast<std::size_t>(waiting) >= count;
}

PrinterPeer::Behaviour closing_after(std::size_t count) {
  PrinterPeer::Behaviour behaviour;
  behaviour.close_after = count;
  return behaviour;
}

PrinterPeer::Behaviour stalling() {
  PrinterPeer::Behaviour behaviour;
  behaviour.stall = true;
  return behaviour;
}

// Closes with a reset instead of an orderly end.
void reset(Fd &connection) {
  linger abort_on_close{1, 0};
  setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort_on_close,
             sizeof abort_on_close);
  connection.reset();
}

class TcpFaultTest : public LibraryStateTest {
 protected:
  // The next normal call after a fault: a new connection carries a line.
  void expect_next_connection_works() {
    Close();
    PrinterPeer printer;
    ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
    EXPECT_EQ(DrawHorLine(10, 20, 100, 3), 1);
    Close();
    EXPECT_EQ(printer.wait_closed(), "Lo,10,20,110,23\r\n");
  }
};

TEST_F(TcpFaultTest, PrinterClosingMidGraphicFailsTheUploadAfterAPrefix) {
  // 16 MB of rows: more than loopback buffers take before the close lands.
  constexpr int kWidth = 8 * 1600, kRows = 10000;
  const std::string image = pattern(std::size_t(kWidth / 8) * kRows);
  PrinterPeer printer(closing_after(5000));
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);

  EXPECT_EQ(Qprint(0, 0, reinterpret_cast<const unsigned char *>(image.data()),
                   kWidth, kRows),
            -1);
  const std::string received = printer.wait_closed();
  ASSERT_EQ(received.size(), 5000u);
  EXPECT_EQ(received, ("Q0,0,1600,10000\r" + image).substr(0, 5000));
  expect_next_connection_works();
}

// The reset arrives behind the text on the same connection: the text is
// stored before the receive fails, and RcvBuf gives its length.
TEST_F(TcpFaultTest, ResetDuringRcvBufGivesTheTextReceivedBeforeIt) {
  RawListener listener;
  ASSERT_EQ(Open("127.0.0.1", listener.port()), 1);
  Fd printer = listener.accept_one();
  ASSERT_GE(printer.get(), 0);
  const std::string text = "READY,00";
  ASSERT_EQ(send(printer.get(), text.data(), text.size(), 0),
            static_cast<ssize_t>(text.size()));
  reset(printer);

  char buffer[64] = {};
  ::testing::internal::CaptureStdout();
  const int length = RcvBuf(buffer, sizeof buffer);
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\t[Read] Socket Error\n");
  EXPECT_EQ(length, static_cast<int>(text.size()));
  EXPECT_EQ(std::string(buffer), text);
  expect_next_connection_works();
}

TEST_F(TcpFaultTest, StalledPrinterBlocksTheSendUntilItReadsAgain) {
  // More than the sending and receiving buffers of loopback hold together.
  const std::string block = pattern(48 << 20);
  PrinterPeer printer(stalling());
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);

  std::atomic<bool> done{false};
  auto sent = std::async(std::launch::async, [&] {
    const int result = sendbuf(block.data(), block.size());
    done = true;
    return result;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done) << "the send returned while the printer read nothing";
  EXPECT_TRUE(printer.received().empty());

  printer.stop_stalling();
  ASSERT_EQ(sent.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sent.get(), 1);
  ASSERT_TRUE(printer.wait_for_bytes(block.size(), 30s));
  EXPECT_TRUE(printer.received() == block) << "bytes lost or out of order";
  expect_next_connection_works();
}

// A reply larger than the buffer: the read stops at the buffer's end and
// the rest stays on the socket for the next read.
struct OversizedCase {
  const char *name;
  bool through_rcvbuf;
};

class OversizedReplyTest : public TcpFaultTest,
                           public ::testing::WithParamInterface<OversizedCase> {
};

TEST_P(OversizedReplyTest, FillsTheBufferAndNoMore) {
  constexpr std::size_t kSize = 16, kGuard = 64;
  const std::string reply = pattern(1000);
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  ASSERT_TRUE(printer.reply(reply));
  ASSERT_TRUE(wait_until_waiting(reply.size()))
      << "the reply did not reach the library's socket";

  std::vector<char> storage(kSize + kGuard, '\x5a');
  const int result = GetParam().through_rcvbuf ? RcvBuf(storage.data(), kSize)
                                               : Read(storage.data(), kSize, 0);
  if (GetParam().through_rcvbuf) {
    EXPECT_GE(result, 0);
    EXPECT_LE(result, static_cast<int>(kSize));
  } else {
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(std::string(storage.data(), kSize), reply.substr(0, kSize));
  EXPECT_EQ(std::string(storage.data() + kSize, kGuard),
            std::string(kGuard, '\x5a'))
      << "written past the buffer";

  // The rest follows on the next read, once the printer has closed.
  printer.close_connection();
  std::vector<char> rest(2000, '\0');
  EXPECT_EQ(Read(rest.data(), rest.size(), 0), 1);
  EXPECT_EQ(std::string(rest.data(), reply.size() - kSize),
            reply.substr(kSize));
  expect_next_connection_works();
}

INSTANTIATE_TEST_SUITE_P(, OversizedReplyTest,
                         ::testing::Values(OversizedCase{"Read", false},
                                           OversizedCase{"RcvBuf", true}),
                         pelu::test::row_name);

}  // namespace
