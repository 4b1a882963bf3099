// The byte layer's USB half (nowConn 0) over the emulated printer: the write
// loop and the reply loop with their pauses.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "usb_fixture.h"

namespace pelu::test {
namespace {

using namespace std::chrono_literals;

class UsbByteLayerTest : public UsbTest {
 protected:
  // The base SetUp comes first because it clears dev_handle; run after the open, it would lose the
  // handle.
  void SetUp() override {
    UsbTest::SetUp();
    ASSERT_EQ(openPrinter(), 1);
  }
  std::vector<std::size_t> transferSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto &transfer : printer_.outTransfers()) {
      sizes.push_back(transfer.size());
    }
    return sizes;
  }
  std::string bytesOut() const {
    std::string all;
    for (const auto &transfer : printer_.outTransfers()) {
      all.append(transfer.begin(), transfer.end());
    }
    return all;
  }
  // testbed_ belongs to the base class and so exists before this initializer runs: the printer is
  // on the bus before SetUp opens it.
  FakePrinter &printer_ = testbed_.attach();
};

// The letters repeat every 26 bytes, so a block resumed at a wrong offset shows: byte 64 is 'M'
// (64 % 26 = 12), not 'A'.
std::string pattern(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = 'A' + i % 26;
  return text;
}

TEST_F(UsbByteLayerTest, SendResumesAfterShortTransfers) {
  // Three transfers of 64 take 192 of the 200 bytes; the fourth is not limited and carries the
  // last 8.
  printer_.queueOut({.accepted = 64}, 3);
  const std::string block = pattern(200);
  EXPECT_EQ(sendbuf(block.data(), block.size()), 200);
  EXPECT_EQ(transferSizes(), (std::vector<std::size_t>{64, 64, 64, 8}));
  EXPECT_EQ(bytesOut(), block);
}

TEST_F(UsbByteLayerTest, SendOfNothingFailsWithoutTransfer) {
  // The length decides, not the pointer: a zero count is an error, and no transfer of length zero
  // is submitted.
  EXPECT_EQ(sendbuf("x", 0), -1);
  EXPECT_EQ(printer_.outSubmissions(), 0);
}

TEST_F(UsbByteLayerTest, PartialFailureCountsAsSuccess) {
  // The first transfer takes 50 of the 100 bytes and the second is refused, so sendbuf reports the
  // 50 that went out instead of -1.
  printer_.queueOut({.accepted = 50});
  printer_.queueOut({.submit_errno = EIO});
  const std::string text = pattern(100);
  EXPECT_EQ(sendbuf(text.data(), text.size()), 50);
  EXPECT_EQ(printer_.outSubmissions(), 2);

  // sendcommand takes the partial count as success and sends the terminator.
  printer_.queueOut({.accepted = 50});
  printer_.queueOut({.submit_errno = EIO});
  EXPECT_EQ(sendcommand(text.c_str()), 1);
  // The emulated printer keeps what it received from both calls: 50 bytes from sendbuf, 50 from
  // sendcommand, then the terminator.
  EXPECT_EQ(bytesOut(), text.substr(0, 50) + text.substr(0, 50) + "\r\n");
}

TEST_F(UsbByteLayerTest, SendFailsWhenNothingGoesOut) {
  printer_.queueOut({.submit_errno = EIO});
  EXPECT_EQ(sendbuf("abc", 3), -1);
  EXPECT_EQ(printer_.outSubmissions(), 1);
}

TEST_F(UsbByteLayerTest, ReplyFillingTheBufferReturnsAtOnce) {
  const std::string reply = pattern(100);
  printer_.queueIn({.data = {reply.begin(), reply.end()}});
  char buffer[100];
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 100);
  EXPECT_EQ(std::string(buffer, 100), reply);
  // The end-of-reply pause follows only an empty follow-up read, and there
  // was none.
  EXPECT_EQ(printer_.inSubmissions(), 1);
}

TEST_F(UsbByteLayerTest, ReplyInPiecesIsCollected) {
  const std::string reply = pattern(100);
  // 40 and 60 bytes add up to the buffer size, so the loop ends on the second read and no third
  // one is submitted.
  printer_.queueIn({.data = {reply.begin(), reply.begin() + 40}});
  printer_.queueIn({.data = {reply.begin() + 40, reply.end()}});
  char buffer[100];
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 100);
  EXPECT_EQ(std::string(buffer, 100), reply);
  EXPECT_EQ(printer_.inSubmissions(), 2);
}

TEST_F(UsbByteLayerTest, FailedFirstReadFails) {
  // A status of -EPIPE is how the kernel reports a stalled endpoint. With no bytes collected
  // before it, the result is -1.
  printer_.queueIn({.status = -EPIPE});
  char buffer[16];
  CapturedStream out(stdout);
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), -1);
  EXPECT_EQ(out.text(), "STALL error\n");
}

// A printer that takes its time with every transfer: a send time-out below
// that time ends the transfer and the send, one above it changes nothing.
TEST_F(UsbByteLayerTest, SendTimeoutBoundsEachTransfer) {
  printer_.setOutLatency(1500ms);
  ASSERT_EQ(pelu_set_timeout(200), 1);
  const auto stalled = timed([&] { EXPECT_EQ(sendbuf("abc", 3), -1); });
  EXPECT_EQ(pelu_last_error(), PELU_ERR_TIMEOUT);
  EXPECT_STREQ(pelu_error_message(), "the printer took no data for 200 ms");
  EXPECT_EQ(printer_.outSubmissions(), 1);  // a stall is not retried
  EXPECT_GE(stalled, 200ms);
  EXPECT_LT(stalled, 1500ms);

  printer_.setOutLatency(10ms);
  ASSERT_EQ(pelu_set_timeout(5000), 1);
  const std::string block = pattern(200);
  EXPECT_EQ(sendbuf(block.data(), block.size()), 200);
  EXPECT_EQ(writeUSB(reinterpret_cast<const unsigned char *>("E\r\n"), 3), 3);
  pelu_set_timeout(0);
  // Whether the abandoned transfer's bytes reached the printer is its own.
  EXPECT_TRUE(bytesOut().ends_with(block + "E\r\n")) << bytesOut();
}

// The slow cases: the read time-out and the pauses at the end of a reply.
using UsbSlowByteLayerTest = UsbByteLayerTest;

TEST_F(UsbSlowByteLayerTest, EagainIsRetriedAHundredTimesWithPauses) {
  // Exactly as many refusals as there are attempts: a further attempt would succeed and the send
  // would no longer return -1.
  printer_.queueOut({.submit_errno = EAGAIN}, 100);
  const auto elapsed = timed([&] { EXPECT_EQ(sendbuf("abc", 3), -1); });
  EXPECT_EQ(printer_.outSubmissions(), 100);
  EXPECT_GE(elapsed, 1000ms);  // 100 pauses of 10 ms
  EXPECT_LT(elapsed, 10s);
}

TEST_F(UsbSlowByteLayerTest, EagainThenSuccessSendsEverything) {
  // Three refusals cost three pauses of 10 ms, hence the 30 ms below; the fourth submission
  // carries all the bytes.
  printer_.queueOut({.submit_errno = EAGAIN}, 3);
  const auto elapsed = timed([&] { EXPECT_EQ(sendbuf("abc", 3), 3); });
  EXPECT_EQ(printer_.outSubmissions(), 4);
  EXPECT_EQ(bytesOut(), "abc");
  EXPECT_GE(elapsed, 30ms);
}

TEST_F(UsbSlowByteLayerTest, NothingArrivingReturnsZeroAfterTheTimeout) {
  char buffer[16];
  // Starts at a value that the test does not expect, so the 0 below must come from RcvBuf.
  int result = -2;
  const auto elapsed = timed([&] { result = RcvBuf(buffer, sizeof buffer); });
  EXPECT_EQ(result, 0);
  EXPECT_GE(elapsed, 1000ms);
  EXPECT_LT(elapsed, 5s);
}

TEST_F(UsbSlowByteLayerTest, ShortReplyEndsWithTheTwoSecondPause) {
  const std::string reply = pattern(40);
  // 40 bytes leave room in the buffer of 100, so RcvBuf has to read again to learn that the reply
  // is over.
  printer_.queueIn({.data = {reply.begin(), reply.end()}});
  char buffer[100];
  int result = 0;
  const auto elapsed = timed([&] { result = RcvBuf(buffer, sizeof buffer); });
  EXPECT_EQ(result, 40);
  EXPECT_EQ(std::string(buffer, 40), reply);
  EXPECT_EQ(printer_.inSubmissions(), 2);
  // One empty follow-up read (1 s) and the final pause (2 s).
  EXPECT_GE(elapsed, 3000ms);
  EXPECT_LT(elapsed, 8s);
}

TEST_F(UsbSlowByteLayerTest, FailedFollowUpReadKeepsTheBytesBeforeIt) {
  // The stall answers at once, without the 1 s read time-out, but the 2 s pause still follows; the
  // lower limit is therefore 2 s and not 3 s.
  printer_.queueIn({.data = {1, 2, 3}});
  printer_.queueIn({.status = -EPIPE});
  char buffer[16];
  int result = 0;
  CapturedStream out(stdout);
  const auto elapsed = timed([&] { result = RcvBuf(buffer, sizeof buffer); });
  EXPECT_EQ(out.text(), "STALL error\n");
  EXPECT_EQ(result, 3);
  EXPECT_GE(elapsed, 2000ms);
  EXPECT_LT(elapsed, 6s);
}

}  // namespace
}  // namespace pelu::test
