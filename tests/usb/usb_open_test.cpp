// Opening and closing the printer, and endpoint discovery.
#include <libusb.h>
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "captured_stream.h"
#include "libusb_failures.h"
#include "usb_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using ::testing::HasSubstr;

// The reason after the colon is the failure's, not what an earlier call
// left in errno.
TEST_F(UsbTest, NoPrinterAttachedFailsOnStandardError) {
  CapturedStream out(stdout);
  CapturedStream err(stderr);
  // A stale value on purpose: a message built from it would not read "No such device", the text
  // for ENODEV.
  errno = EAGAIN;
  EXPECT_EQ(openUSB(), -1);
  EXPECT_EQ(dev_handle, nullptr);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(err.text(), "Cannot open device: No such device\n");
  EXPECT_EQ(out.text(), "");
}

TEST_F(UsbTest, OtherProductOfTheVendorIsNotOpened) {
  UsbDeviceModel other;
  other.product = 0x0002;
  FakePrinter &device = testbed_.attach(other);
  CapturedStream err(stderr);
  EXPECT_EQ(openUSB(), -1);
  EXPECT_THAT(err.text(), HasSubstr("Cannot open device: "));
  EXPECT_EQ(dev_handle, nullptr);
  // The product id alone rules the device out; no request may reach it.
  EXPECT_TRUE(device.requests().empty());
}

TEST_F(UsbTest, LibusbInitFailureFailsOnStandardError) {
  // The printer is there to be found, so only the failed start of libusb can make the open fail.
  testbed_.attach();
  failLibusbInit(LIBUSB_ERROR_OTHER);
  CapturedStream err(stderr);
  errno = EAGAIN;
  const int result = openUSB();
  // Turned off before the checks, so that the fault does not outlast this open whatever they find.
  failLibusbInit(0);
  EXPECT_EQ(result, -1);
  EXPECT_THAT(err.text(), HasSubstr("Init Error : Input/output error\n"));
  EXPECT_EQ(dev_handle, nullptr);
}

TEST_F(UsbTest, OpenClaimsInterfaceZeroAndCloseReleasesIt) {
  FakePrinter &printer = testbed_.attach();
  CapturedStream out(stdout);
  const int result = openPrinter();
  ASSERT_EQ(result, 1) << out.text();
  EXPECT_NE(dev_handle, nullptr);
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});
  EXPECT_TRUE(printer.detachedInterfaces().empty());
  // 129 is 0x81; bit 7 of an endpoint address marks the IN direction.
  EXPECT_EQ(EP_in, 129);
  EXPECT_EQ(EP_out, 2);
  // closePrinter also clears open_, so TearDown does not close a second time.
  closePrinter();
  // Nothing freed stays behind in the globals.
  EXPECT_EQ(dev_handle, nullptr);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_TRUE(printer.claimedInterfaces().empty());
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(printer.unexpectedRequests().empty());
}

TEST_F(UsbTest, BoundKernelDriverIsDetachedBeforeTheClaim) {
  FakePrinter &printer = testbed_.attach();
  printer.bindKernelDriver("usblp");
  ASSERT_EQ(openPrinter(), 1);
  EXPECT_EQ(printer.detachedInterfaces(), std::vector<int>{0});
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});
  // One copy of the request log, so that both iterators below point into the same vector and can
  // be compared.
  const std::vector<unsigned long> requests = printer.requests();
  // libusb detaches a driver through USBDEVFS_IOCTL. If no such request was made, detach is the
  // end iterator and the comparison below fails.
  const auto detach = std::find(requests.begin(), requests.end(),
                                static_cast<unsigned long>(USBDEVFS_IOCTL));
  const auto claim =
      std::find(requests.begin(), requests.end(),
                static_cast<unsigned long>(USBDEVFS_CLAIMINTERFACE));
  EXPECT_LT(detach, claim);
}

// When the query for a bound driver fails, nothing is detached and the open still goes on to claim
// the interface.
TEST_F(UsbTest, FailedDriverQueryLeavesTheDecisionToTheClaim) {
  FakePrinter &printer = testbed_.attach();
  printer.failDriverQuery(EIO);
  ASSERT_EQ(openPrinter(), 1);
  EXPECT_TRUE(printer.detachedInterfaces().empty());
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});
}

TEST_F(UsbTest, RefusedClaimLeavesHalfOpenStateThatCloseEnds) {
  FakePrinter &printer = testbed_.attach();
  printer.refuseClaim(EBUSY);
  {
    // The block ends this capture before the one for the close begins, so each message is checked
    // by itself.
    CapturedStream out(stdout);
    EXPECT_EQ(openPrinter(), -1);
    EXPECT_EQ(out.text(), "Cannot Claim Interface\n");
  }
  // openPrinter takes open_ from the handle and not from the result, so a half-open printer is
  // still closed if the test stops here.
  EXPECT_NE(dev_handle, nullptr);
  CapturedStream out(stdout);
  closePrinter();
  // The interface was never claimed, so releasing it fails and is reported, yet the close runs to
  // its end.
  EXPECT_EQ(out.text(), "Cannot Release Interface\n");
  // Back in the closed state: a new open works once the claim is allowed.
  printer.refuseClaim(0);
  EXPECT_EQ(openPrinter(), 1);
}

TEST_F(UsbTest, DeviceWithUnreadableDescriptorIsSkipped) {
  // libusb lists "1-2" before "1-1": the printer is found before the
  // unreadable device stops libusb's own search.
  UsbDeviceModel printer;
  printer.sysname = "1-2";
  printer.devnum = 3;
  UsbDeviceModel unreadable;
  unreadable.product = 0x0004;
  // Endpoints unlike the printer's, so taking them from this device would show in the last two
  // checks.
  unreadable.endpoints = {{0x83}, {0x04}};
  testbed_.attach(printer);
  testbed_.attach(unreadable);
  failDeviceDescriptor(0x0004);
  CapturedStream out(stdout);
  const int result = openPrinter();
  // The failure is selected by product id, here 0x0004, and 0 turns it off.
  failDeviceDescriptor(0);
  EXPECT_EQ(out.text(), "failed to get device descriptor\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(EP_in, 0x81);
  EXPECT_EQ(EP_out, 0x02);
}

// The ways into the closed state; closeUSB there does nothing at all, and a
// later open works.
enum class ClosedBy {
  NeverOpened,
  NoPrinter,
  OtherProduct,
  InitFailure,
  Close,
  // Closed after a refused claim, when there was a handle but no claimed interface.
  CloseOfHalfOpen,
};

struct ClosedStateCase {
  const char *name;
  ClosedBy way;
};

void PrintTo(const ClosedStateCase &row, std::ostream *out) {
  *out << row.name;
}

const ClosedStateCase kClosedStateCases[] = {
    {"BeforeAnyOpen", ClosedBy::NeverOpened},
    {"AfterOpenFoundNoPrinter", ClosedBy::NoPrinter},
    {"AfterOpenFoundOtherProduct", ClosedBy::OtherProduct},
    {"AfterLibusbInitFailed", ClosedBy::InitFailure},
    {"SecondCloseInARow", ClosedBy::Close},
    {"SecondCloseAfterHalfOpen", ClosedBy::CloseOfHalfOpen},
};

class UsbClosedStateTest
    : public UsbTest,
      public ::testing::WithParamInterface<ClosedStateCase> {
 protected:
  // Returns void because the ASSERT macros leave the function with a plain return. The captures
  // last until it ends and swallow the messages of the opens and closes made on the way.
  void reachClosedState(ClosedBy way) {
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    switch (way) {
      case ClosedBy::NeverOpened:
        break;
      case ClosedBy::NoPrinter:
        ASSERT_EQ(openPrinter(), -1);
        break;
      case ClosedBy::OtherProduct: {
        UsbDeviceModel other;
        other.product = 0x0002;
        // A bus position of its own, since the test body later attaches the default printer beside
        // this device.
        other.sysname = "1-2";
        other.devnum = 3;
        testbed_.attach(other);
        ASSERT_EQ(openPrinter(), -1);
        break;
      }
      case ClosedBy::InitFailure:
        failLibusbInit(LIBUSB_ERROR_OTHER);
        ASSERT_EQ(openPrinter(), -1);
        failLibusbInit(0);
        break;
      case ClosedBy::Close:
        printer_ = &testbed_.attach();
        ASSERT_EQ(openPrinter(), 1);
        closePrinter();
        break;
      case ClosedBy::CloseOfHalfOpen:
        printer_ = &testbed_.attach();
        printer_->refuseClaim(EBUSY);
        ASSERT_EQ(openPrinter(), -1);
        closePrinter();
        // The claim is allowed again so that the later open in the test body can succeed.
        printer_->refuseClaim(0);
        break;
    }
  }

  // Stays null for the ways that attach no openable printer; the test body then attaches one.
  FakePrinter *printer_ = nullptr;
};

TEST_P(UsbClosedStateTest, CloseDoesNothingAndALaterOpenWorks) {
  reachClosedState(GetParam().way);
  {
    CapturedStream out(stdout);
    CapturedStream err(stderr);
    // Called directly and not through closePrinter, because the state under test is the library's
    // and not the fixture's open_.
    closeUSB();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
  }
  if (printer_ == nullptr) printer_ = &testbed_.attach();
  // The log may already hold requests from an earlier open. It has to grow, which shows that the
  // new open reached the device and did not just return 1 from old state.
  const std::size_t requests_before = printer_->requests().size();
  ASSERT_EQ(openPrinter(), 1);
  EXPECT_EQ(printer_->claimedInterfaces(), std::set<int>{0});
  EXPECT_GT(printer_->requests().size(), requests_before);
}

INSTANTIATE_TEST_SUITE_P(, UsbClosedStateTest,
                         ::testing::ValuesIn(kClosedStateCases),
                         pelu::test::row_name);

// Whether the device is the library's to close travels with the printer
// record: a record that never opened USB closes nothing of another's.
TEST_F(UsbTest, CloseInARecordThatNeverOpenedLeavesTheOtherOpen) {
  FakePrinter &printer = testbed_.attach();
  ASSERT_EQ(openPrinter(), 1);
  pelu_printer *other = pelu_printer_new();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(pelu_printer_select(other), 1);
  // Acts on the selected record, which never opened USB, so the claim made through the first
  // record must survive.
  closeUSB();
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});
  // Null selects the default record again. This comes before the free, so the record freed is no
  // longer the selected one, and before closePrinter, which has to act on the record that opened.
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  pelu_printer_free(other);
  closePrinter();
  EXPECT_TRUE(printer.claimedInterfaces().empty());
}

// Endpoint discovery over every device of the vendor, the opened printer's
// own endpoints winning.
struct DiscoveryCase {
  const char *name;
  std::vector<UsbDeviceModel> devices;  // attached in this order
  // Planted in EP_in and EP_out before the open. A 0 shows that discovery wrote the value; a real
  // address shows whether it was kept or replaced.
  int ep_in_before;
  int ep_out_before;
  int ep_in_after;
  int ep_out_after;
  int printer_position;  // in libusb's device list
};

// Rows are named by their name alone in test listings.
void PrintTo(const DiscoveryCase &row, std::ostream *out) {
  *out << row.name;
}

UsbDeviceModel device(const char *sysname, int devnum, std::uint16_t product,
                      std::vector<UsbEndpoint> endpoints,
                      std::uint16_t vendor = 0x1209) {
  UsbDeviceModel model;
  model.sysname = sysname;
  model.devnum = devnum;
  model.product = product;
  model.vendor = vendor;
  model.endpoints = std::move(endpoints);
  return model;
}

// A device with no active configuration has no endpoints to offer; the open must pass over it
// without a message.
UsbDeviceModel unconfigured(const char *sysname, int devnum) {
  UsbDeviceModel model = device(sysname, devnum, 0x0003, {});
  model.has_configuration = false;
  return model;
}

// In MissingOutKeepsStoredValue no device has an OUT endpoint, so EP_out stays 0x05. In
// OtherDeviceOfTheVendorFillsMissingOut the printer has only 0x81 and its neighbour supplies 0x04,
// so EP_out goes from 0x02 to 0x04. The 3 in InterruptInCounts is the USB transfer type for
// interrupt endpoints.
const DiscoveryCase kDiscoveryCases[] = {
    {"DefaultEndpoints",
     {device("1-1", 2, 1, {{0x81}, {0x02}})},
     0,
     0,
     0x81,
     0x02,
     0},
    {"InterruptInCounts",
     {device("1-1", 2, 1, {{0x83, 3}, {0x02}})},
     0x81,
     0x02,
     0x83,
     0x02,
     0},
    {"MissingOutKeepsStoredValue",
     {device("1-1", 2, 1, {{0x81}})},
     0x81,
     0x05,
     0x81,
     0x05,
     0},
    {"PrinterListedFirstStillWins",
     {device("1-2", 3, 1, {{0x81}, {0x02}}),
      device("1-1", 2, 2, {{0x83}, {0x04}})},
     0,
     0,
     0x81,
     0x02,
     0},
    {"PrinterListedLastWins",
     {device("1-1", 2, 1, {{0x81}, {0x02}}),
      device("1-2", 3, 2, {{0x83}, {0x04}})},
     0,
     0,
     0x81,
     0x02,
     1},
    {"OtherDeviceOfTheVendorFillsMissingOut",
     {device("1-1", 2, 1, {{0x81}}), device("1-2", 3, 2, {{0x04}})},
     0x81,
     0x02,
     0x81,
     0x04,
     1},
    {"OtherVendorIgnored",
     {device("1-1", 2, 1, {{0x81}, {0x02}}),
      device("1-2", 3, 1, {{0x85}, {0x06}}, 0x1d6b)},
     0,
     0,
     0x81,
     0x02,
     1},
    {"DeviceWithoutConfigurationSkipped",
     {device("1-1", 2, 1, {{0x81}, {0x02}}), unconfigured("1-2", 3)},
     0,
     0,
     0x81,
     0x02,
     1},
};

// Where libusb lists the printer, so that both list orders are known to be
// covered.
int listedPosition(std::uint16_t vendor, std::uint16_t product) {
  libusb_device **list = nullptr;
  // Uses the context of the open printer, so it has to run before the close. A negative count on
  // failure skips the loop and gives -1, which matches no row.
  const ssize_t count = libusb_get_device_list(ctx, &list);
  int position = -1;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    libusb_get_device_descriptor(list[i], &descriptor);
    if (descriptor.idVendor == vendor && descriptor.idProduct == product) {
      position = static_cast<int>(i);
    }
  }
  // The 1 also drops the reference the list holds on each device; the open handle keeps its own.
  libusb_free_device_list(list, 1);
  return position;
}

class UsbDiscoveryTest : public UsbTest,
                         public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(UsbDiscoveryTest, SetsEndpoints) {
  const DiscoveryCase &row = GetParam();
  for (const UsbDeviceModel &model : row.devices) testbed_.attach(model);
  // Set after SetUp, which stores 0x81 and 0x02, and before the open that runs discovery.
  EP_in = row.ep_in_before;
  EP_out = row.ep_out_before;
  CapturedStream out(stdout);
  const int result = openPrinter();
  // Checked before the ASSERT, so that a message printed by a failed open still shows up in the
  // report.
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(result, 1);
  EXPECT_EQ(EP_in, row.ep_in_after);
  EXPECT_EQ(EP_out, row.ep_out_after);
  EXPECT_EQ(listedPosition(0x1209, 0x0001), row.printer_position);
}

INSTANTIATE_TEST_SUITE_P(, UsbDiscoveryTest,
                         ::testing::ValuesIn(kDiscoveryCases),
                         pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
