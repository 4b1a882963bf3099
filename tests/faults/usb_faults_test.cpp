// A USB printer that misbehaves, emulated behind the real libusb: it is
// unplugged in the middle of a read and of a write, stalls its IN endpoint,
// is held by another program when the library claims it, or takes only part
// of each OUT transfer. After each fault the next normal call works (on a
// printer plugged in again where the first one went away).
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "captured_stream.h"
#include "usb_fixture.h"

namespace pelu::test {
namespace {

using namespace std::chrono_literals;

std::string joined(const std::vector<std::vector<std::uint8_t>> &transfers) {
  std::string bytes;
  for (const auto &transfer : transfers)
    bytes.append(transfer.begin(), transfer.end());
  return bytes;
}

std::vector<unsigned char> pattern(std::size_t length) {
  std::vector<unsigned char> bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  return bytes;
}

class UsbFaultTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    ASSERT_EQ(openPrinter(), 1);
  }

  // The next normal call: a line goes out whole on `printer`.
  void expect_line_goes_out(FakePrinter &printer) {
    const std::size_t before = printer.outTransfers().size();
    EXPECT_EQ(DrawHorLine(10, 20, 100, 3), 1);
    const auto transfers = printer.outTransfers();
    ASSERT_GE(transfers.size(), before);
    EXPECT_EQ(joined({transfers.begin() + before, transfers.end()}),
              "Lo,10,20,110,23\r\n");
  }

  // The unplugged printer is closed; another one is plugged in and opened.
  FakePrinter &replug() {
    {
      CapturedStream out(stdout);  // the release fails on a gone device
      closePrinter();
    }
    // The kernel takes a removed device out of sysfs.
    umockdev_testbed_remove_device(testbed_.get(), "/sys/devices/1-1");
    UsbDeviceModel second;
    second.sysname = "1-2";
    second.devnum = 3;
    FakePrinter &printer = testbed_.attach(second);
    EXPECT_EQ(openPrinter(), 1);
    return printer;
  }

  FakePrinter &printer_ = testbed_.attach();
};

// Slow: a reply that stops short of the buffer ends with a 2 s pause.
TEST_F(UsbFaultTest, UnpluggedMidReadKeepsTheBytesThatArrived) {
  printer_.queueIn({.data = {'R', 'E', 'A', 'D', 'Y'}});
  printer_.queueIn({.delay = 100ms, .unplug = true});
  char buffer[64] = {};
  CapturedStream out(stdout);
  const auto elapsed =
      timed([&] { EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 5); });
  EXPECT_EQ(out.text(), "NO_DEVIC error\n");
  EXPECT_EQ(std::string(buffer), "READY");
  EXPECT_LT(elapsed, 10s);
  expect_line_goes_out(replug());
}

TEST_F(UsbFaultTest, UnpluggedBeforeAnyByteOfTheReplyReadsNothing) {
  printer_.queueIn({.delay = 100ms, .unplug = true});
  char buffer[64] = {};
  CapturedStream out(stdout);
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 0);
  EXPECT_EQ(out.text(), "NO_DEVIC error\n");
  expect_line_goes_out(replug());
}

TEST_F(UsbFaultTest, UnpluggedMidGraphicFailsTheUploadAfterAPrefix) {
  constexpr int kWidth = 32, kRows = 50;  // 4 bytes per row
  const std::vector<unsigned char> image = pattern(4 * kRows);
  const std::string header = "Q1,2,4,50\r";
  // The header goes out byte by byte, then 9 rows; the 20th transfer is
  // in flight when the printer goes away.
  printer_.queueOut({}, static_cast<int>(header.size()) + 9);
  printer_.queueOut({.unplug = true});

  const auto elapsed =
      timed([&] { EXPECT_EQ(Qprint(1, 2, image.data(), kWidth, kRows), -1); });
  EXPECT_LT(elapsed, 5s);
  const std::string sent = joined(printer_.outTransfers());
  const std::string whole = header + std::string(image.begin(), image.end());
  EXPECT_EQ(sent, whole.substr(0, header.size() + 9 * 4));
  expect_line_goes_out(replug());
}

TEST_F(UsbFaultTest, StalledInEndpointFailsTheReadAndTheNextOneWorks) {
  printer_.queueIn({.status = -EPIPE});
  char buffer[2] = {};
  {
    CapturedStream out(stdout);
    EXPECT_EQ(RcvBuf(buffer, sizeof buffer), -1);
    EXPECT_EQ(out.text(), "STALL error\n");
  }
  printer_.queueIn({.data = {'O', 'K'}});
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "OK");
  expect_line_goes_out(printer_);
}

TEST_F(UsbFaultTest, PartialOutTransfersStillDeliverEveryByteInOrder) {
  printer_.queueOut({.accepted = 7}, 1000);
  const std::string line = "A" + std::string(250, 'x');
  EXPECT_EQ(sendcommand(line.c_str()), 1);
  const std::vector<unsigned char> image = pattern(64 * 3);
  EXPECT_EQ(Qprint(0, 0, image.data(), 8 * 64, 3), 1);

  const auto transfers = printer_.outTransfers();
  for (const auto &transfer : transfers) EXPECT_LE(transfer.size(), 7u);
  EXPECT_EQ(joined(transfers), line + "\r\n" + "Q0,0,64,3\r" +
                                   std::string(image.begin(), image.end()));
}

// Another program holds interface 0: the claim is refused with EBUSY.
class UsbClaimTest : public UsbTest {};

TEST_F(UsbClaimTest, InterfaceHeldElsewhereRefusesTheOpenUntilReleased) {
  FakePrinter &printer = testbed_.attach();
  printer.refuseClaim(EBUSY);
  {
    CapturedStream out(stdout);
    EXPECT_EQ(openPrinter(), -1);
    EXPECT_EQ(out.text(), "Cannot Claim Interface\n");
  }
  EXPECT_TRUE(printer.claimedInterfaces().empty());
  {
    CapturedStream out(stdout);
    closePrinter();
    EXPECT_EQ(out.text(), "Cannot Release Interface\n");
  }
  EXPECT_TRUE(printer.outTransfers().empty());

  printer.refuseClaim(0);  // the other program lets go
  ASSERT_EQ(openPrinter(), 1);
  EXPECT_EQ(sendcommand("^L"), 1);
  EXPECT_EQ(joined(printer.outTransfers()), "^L\r\n");
}

}  // namespace
}  // namespace pelu::test
