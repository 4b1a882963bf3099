// The byte funnel over a socket: what each send call puts on the wire, what
// RcvBuf reports, and the selector values that name no transport.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

using Records = std::vector<std::string>;

class TransportFunnel : public TransportTest {};

TEST_F(TransportFunnel, EachSendCallIsOneTransfer) {
  RecordChannel printer;
  const char raw[] = {'Q', '\0', '\x7f', '\xff'};
  EXPECT_EQ(sendbuf(raw, sizeof raw), 1);
  EXPECT_EQ(sendcommand("^P1"), 1);
  int wide = 0x141;  // only the low 8 bits go out
  EXPECT_EQ(dprint(static_cast<char>(wide)), 1);
  EXPECT_EQ(prnstr("E\r"), 1);
  EXPECT_EQ(printer.records(), (Records{std::string(raw, sizeof raw), "^P1",
                                        "\r\n", "A", "E", "\r"}));
}

TEST_F(TransportFunnel, EmptySendsOverTcp) {
  RecordChannel printer;
  EXPECT_EQ(sendbuf("x", 0), 1);  // nothing to send is no failure here
  EXPECT_EQ(prnstr(""), 1);
  EXPECT_EQ(printer.records(), Records{});
  EXPECT_EQ(sendcommand(""), 1);
  EXPECT_EQ(printer.records(), Records{"\r\n"});
}

TEST_F(TransportFunnel, WithoutSocketEverySendFails) {
  nowConn = 1;
  EXPECT_EQ(sendbuf("abc", 3), -1);
  EXPECT_EQ(sendcommand("^L"), -1);
  EXPECT_EQ(dprint('A'), -1);
  EXPECT_EQ(prnstr("AB"), -1);
}

// With no USB printer open, every send over USB fails at once as not
// connected, whatever an earlier call left in errno: a leftover EAGAIN must
// not turn into a second of retries.
struct UsbSendCall {
  const char *name;
  int (*send)();
};

const UsbSendCall kUsbSendCalls[] = {
    {"sendbuf", [] { return sendbuf("abc", 3); }},
    {"sendcommand", [] { return sendcommand("^L"); }},
    {"dprint", [] { return dprint('A'); }},
    {"prnstr", [] { return prnstr("AB"); }},
    {"writeUSB",
     [] {
       const unsigned char bytes[] = {'E'};
       return writeUSB(bytes, sizeof bytes);
     }},
};

TEST_F(TransportFunnel, WithoutUsbPrinterEverySendFailsAtOnce) {
  ASSERT_EQ(dev_handle, nullptr);
  nowConn = PELU_CONN_USB;
  for (const UsbSendCall &call : kUsbSendCalls) {
    for (int stale : {EAGAIN, EINTR, 0}) {
      pelu_clear_error();
      errno = stale;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(call.send(), -1) << call.name;
      EXPECT_LT(seconds_since(start), 0.1) << call.name << ", errno " << stale;
      EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED)
          << call.name << ", errno " << stale;
    }
  }
}

TEST_F(TransportFunnel, LargeBlockArrivesWhole) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  std::string block(4 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
  EXPECT_EQ(sendbuf(block.data(), block.size()), 1);
  Close();
  EXPECT_EQ(printer.wait_closed(), block);
}

// A one-record queue with room for exactly one more record makes the second
// byte of prnstr fail after the first went out.
TEST_F(TransportFunnel, PrnstrStopsAtFirstFailedByte) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
  Fd test_end(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  while (send(ends[0], "f", 1, 0) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  char filler;
  ASSERT_EQ(recv(test_end.get(), &filler, 1, 0), 1);
  SetSocket(ends[0]);
  nowConn = 1;

  EXPECT_EQ(prnstr("AB"), -1);
  std::string last;
  char byte;
  while (recv(test_end.get(), &byte, 1, MSG_DONTWAIT) == 1) last = byte;
  EXPECT_EQ(last, "A");
}

TEST_F(TransportFunnel, DebugLineOnEveryTcpSend) {
  RecordChannel printer;
  PeluDebug = 1;
  StdoutCapture output;
  EXPECT_EQ(prnstr("AB"), 1);
  EXPECT_EQ(output.take(),
            "\t[sendbuf]Send to Socket\n\t[Write]End\n"
            "\t[sendbuf]Send to Socket\n\t[Write]End\n");
}

TEST_F(TransportFunnel, DebugLineAlsoWhenWriteFails) {
  nowConn = 1;
  PeluDebug = 1;
  StdoutCapture output;
  EXPECT_EQ(sendbuf("a", 1), -1);
  EXPECT_EQ(output.take(), "\t[sendbuf]Send to Socket\n");
}

class TransportUnknownSelector : public TransportTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(TransportUnknownSelector, MovesNothing) {
  RecordChannel printer;
  ASSERT_TRUE(printer.reply("reply"));
  nowConn = GetParam();
  PeluDebug = 1;
  StdoutCapture output;
  char buffer[16] = "untouched";
  EXPECT_EQ(sendbuf("abc", 3), -1);
  EXPECT_EQ(sendcommand("^L"), -1);
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), -1);
  EXPECT_EQ(output.take(), "");
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(printer.records(), Records{});
}

INSTANTIATE_TEST_SUITE_P(Values, TransportUnknownSelector,
                         ::testing::Values(2, -1, 256));

class TransportRcvBuf : public TransportTest {};

TEST_F(TransportRcvBuf, ReplyThenPeerGone) {
  RecordChannel printer;
  ASSERT_TRUE(printer.reply("OK 42"));
  printer.close_test_end();
  char buffer[64] = {};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 5);
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_STREQ(buffer, "OK 42");
}

// No zero byte lies within the buffer: the length is the buffer's size and
// nothing past the end is read (the sanitised build checks the latter).
TEST_F(TransportRcvBuf, FullBufferWithoutTerminator) {
  RecordChannel printer;
  ASSERT_TRUE(printer.reply("12345678"));
  ASSERT_TRUE(printer.reply("more"));
  constexpr size_t kSize = 8;
  auto buffer = std::make_unique<char[]>(kSize);
  std::memset(buffer.get(), 'y', kSize);
  EXPECT_EQ(RcvBuf(buffer.get(), kSize), 8);
  EXPECT_EQ(std::string(buffer.get(), kSize), "12345678");
}

TEST_F(TransportRcvBuf, WithoutSocketReportsBufferAsItWas) {
  nowConn = 1;
  char buffer[16] = "stale";
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "stale");
}

}  // namespace
}  // namespace pelu::test
