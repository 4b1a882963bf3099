// The printer stand-in's own behaviours, which other areas' tests rely on.
#include <string>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

class TransportPeer : public TransportTest {};

// A peer told to stall takes nothing from its connection until stop_stalling. The 200 ms wait has
// to run out with not even one byte counted.
TEST_F(TransportPeer, StallingPeerReadsOnlyWhenReleased) {
  PrinterPeer::Behaviour stall;
  stall.stall = true;
  PrinterPeer printer(stall);
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  // sendbuf must return 1 while nobody reads, so these 32 KiB have to fit in the kernel's socket
  // buffers. A much larger block could wait for a reader that is released only further down.
  std::string block(32 * 1024, 's');
  ASSERT_EQ(sendbuf(block.data(), block.size()), 1);
  EXPECT_FALSE(printer.wait_for_bytes(1, std::chrono::milliseconds(200)));
  printer.stop_stalling();
  EXPECT_TRUE(printer.wait_for_bytes(block.size()));
}

TEST_F(TransportPeer, GreetingThenHangUp) {
  PrinterPeer::Behaviour greet;
  greet.greeting = "READY";
  // Zero means hanging up without waiting for input, so RcvBuf ends with the connection and not
  // after the quiet seconds.
  greet.close_after = 0;
  PrinterPeer printer(greet);
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  char buffer[16] = {};
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "READY");
  EXPECT_TRUE(printer.closed());
}

TEST_F(TransportPeer, CloseAfterCountsBytes) {
  PrinterPeer::Behaviour hang_up;
  hang_up.close_after = 3;
  PrinterPeer printer(hang_up);
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  // The terminator may meet the closed connection and fail; only what the
  // peer kept matters here.
  sendcommand("^ABCDEF");
  // Seven characters were sent and close_after is 3, so "^AB" is kept.
  EXPECT_EQ(printer.wait_closed(), "^AB");
}

TEST_F(TransportPeer, RecordChannelRepliesAndDrains) {
  RecordChannel printer;
  std::string row(100, 'r');
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sendbuf(row.data(), row.size()), 1);
  EXPECT_EQ(printer.records().size(), 1000u);
  ASSERT_TRUE(printer.reply("ack"));
  // With the far end gone, RcvBuf finishes after the three bytes of "ack".
  printer.close_test_end();
  char buffer[8] = {};
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 3);
}

}  // namespace
}  // namespace pelu::test
