// Bulk writes and reads against the emulated printer.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "captured_stream.h"
#include "libusb_failures.h"
#include "usb_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using namespace std::chrono_literals;

class UsbOpenTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ASSERT_EQ(openPrinter(), 1);
  }
  FakePrinter &printer_ = testbed_.attach();
};

std::vector<std::uint8_t> counting(int length) {
  std::vector<std::uint8_t> bytes(length);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

struct WriteCase {
  const char *name;
  OutReply outcome;
  int expected;
  int bytes_out;  // recorded by the device
};

// Rows are named by their name alone in test listings.
void PrintTo(const WriteCase &row, std::ostream *out) {
  *out << row.name;
}

const WriteCase kWriteCases[] = {
    {"WholeBlock", {}, 64, 64},
    {"ShortTransfer", {.accepted = 10}, 10, 10},
    {"NothingTaken", {.accepted = 0}, 0, 0},
    {"Stall", {.status = -EPIPE}, -1, 64},
    {"SubmissionRefused", {.submit_errno = EIO}, -1, -1},
    {"UnpluggedInFlight", {.unplug = true}, -1, -1},
};

class UsbWriteTest : public UsbOpenTest,
                     public ::testing::WithParamInterface<WriteCase> {};

TEST_P(UsbWriteTest, OneBulkTransfer) {
  const WriteCase &row = GetParam();
  printer_.queueOut(row.outcome);
  const std::vector<std::uint8_t> data = counting(64);
  EXPECT_EQ(writeUSB(data.data(), data.size()), row.expected);
  EXPECT_EQ(printer_.outSubmissions(), 1);
  const auto transfers = printer_.outTransfers();
  if (row.bytes_out < 0) {
    EXPECT_TRUE(transfers.empty());
  } else {
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0], std::vector<std::uint8_t>(
                                data.begin(), data.begin() + row.bytes_out));
  }
}

INSTANTIATE_TEST_SUITE_P(, UsbWriteTest, ::testing::ValuesIn(kWriteCases),
                         pelu::test::row_name);

TEST_F(UsbOpenTest, WriteUsesTheLowByteOfEpOut) {
  EP_out = 0x102;
  const std::vector<std::uint8_t> data = counting(3);
  EXPECT_EQ(writeUSB(data.data(), data.size()), 3);
  EXPECT_EQ(printer_.outTransfers().size(), 1u);
}

struct ReadCase {
  const char *name;
  std::optional<InReply> reply;  // none: the device never answers
  int expected;
  const char *message;  // standard output
  int discards;         // transfers that libusb's time-out ended
  std::chrono::milliseconds at_least;
};

// Rows are named by their name alone in test listings.
void PrintTo(const ReadCase &row, std::ostream *out) {
  *out << row.name;
}

// A read that ends on its own transfer's completion has no discard: the
// time-out did not end it. That, not a clock, shows it did not wait longer.
const ReadCase kReadCases[] = {
    {"Data", InReply{.data = {1, 2, 3, 4, 5}}, 5, "", 0, 0ms},
    {"DataAfterDelay", InReply{.data = {1, 2, 3, 4, 5}, .delay = 300ms}, 5, "",
     0, 250ms},
    {"Stalled", InReply{.status = -EPIPE}, -1, "STALL error\n", 0, 0ms},
    {"Overflowed", InReply{.data = {9, 9}, .status = -EOVERFLOW}, -1,
     "OVERFLOW error\n", 0, 0ms},
    {"Unplugged", InReply{.delay = 200ms, .unplug = true}, 0,
     "NO_DEVIC error\n", 0, 150ms},
};

class UsbReadTest : public UsbOpenTest,
                    public ::testing::WithParamInterface<ReadCase> {};

// Returns how long the read took.
std::chrono::milliseconds expectRead(FakePrinter &printer,
                                     const ReadCase &row) {
  if (row.reply) printer.queueIn(*row.reply);
  std::vector<std::uint8_t> buffer(64, 0xee);
  int result = 0;
  CapturedStream out(stdout);
  const auto elapsed = timed([&] { result = readUSB(buffer.data(), 64); });
  EXPECT_EQ(out.text(), row.message);
  EXPECT_EQ(result, row.expected);
  EXPECT_EQ(printer.inSubmissions(), 1);
  EXPECT_EQ(printer.discards(), row.discards);
  EXPECT_GE(elapsed, row.at_least);
  if (result > 0) {
    EXPECT_EQ(
        std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + result),
        row.reply->data);
    EXPECT_EQ(buffer[result], 0xee);
  }
  ::testing::Test::RecordProperty("elapsed_ms",
                                  static_cast<int>(elapsed.count()));
  return elapsed;
}

TEST_P(UsbReadTest, OneBulkTransfer) {
  expectRead(printer_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(, UsbReadTest, ::testing::ValuesIn(kReadCases),
                         pelu::test::row_name);

// The one slow read: nothing arrives, libusb's time-out discards the transfer
// once, and the read ends after about a second, not a minute (the bound is
// far above a second so that a slow machine never reaches it).
TEST_F(UsbOpenTest, SlowReadOfNothingEndsAfterTheTimeout) {
  const auto elapsed =
      expectRead(printer_, {"Nothing", std::nullopt, 0, "", 1, 900ms});
  EXPECT_LT(elapsed, 30s);
}

// Event handling also wakes for things other than the read, here a udev
// event for another device; the read still waits for its own transfer.
TEST_F(UsbTest, OtherDeviceLeavingDuringAReadDoesNotEndIt) {
  FakePrinter &printer = testbed_.attach();
  UsbDeviceModel other_model;
  other_model.sysname = "1-2";
  other_model.devnum = 3;
  other_model.product = 0x0002;
  FakePrinter &other = testbed_.attach(other_model);
  ASSERT_EQ(openPrinter(), 1);
  printer.queueIn({.data = {1, 2, 3, 4, 5}, .delay = 600ms});
  std::jthread unplug_other([&other] {
    std::this_thread::sleep_for(200ms);
    other.unplug();
  });
  unsigned char buffer[64];
  EXPECT_EQ(readUSB(buffer, sizeof buffer), 5);
  EXPECT_EQ(printer.discards(), 0);
}

TEST_F(UsbOpenTest, ReadUsesTheLowByteOfEpIn) {
  EP_in = 0x181;
  printer_.queueIn({.data = {7}});
  unsigned char byte = 0;
  EXPECT_EQ(readUSB(&byte, 1), 1);
  EXPECT_EQ(byte, 7);
}

TEST_F(UsbOpenTest, ReadWithoutTransferRecordTouchesNoDevice) {
  failTransferAllocation(true);
  unsigned char buffer[8];
  const int result = readUSB(buffer, sizeof buffer);
  failTransferAllocation(false);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printer_.inSubmissions(), 0);
}

TEST_F(UsbOpenTest, ReadThatCannotBeSubmittedFailsAtOnce) {
  printer_.unplug();
  unsigned char buffer[8];
  CapturedStream out(stdout);
  EXPECT_EQ(readUSB(buffer, 8), -1);
  EXPECT_EQ(printer_.discards(), 0) << "the read waited for a time-out";
  EXPECT_EQ(out.text(), "");
}

TEST_F(UsbOpenTest, CloseAfterUnplugReportsTheRelease) {
  printer_.unplug();
  CapturedStream out(stdout);
  closePrinter();
  EXPECT_EQ(out.text(), "Cannot Release Interface\n");
}

}  // namespace
}  // namespace pelu::test
