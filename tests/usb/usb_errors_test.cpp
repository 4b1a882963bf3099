// Why a USB call failed, and the printer chosen at run time: by
// pelu_set_usb_device, by PELU_USB_DEVICE, or the build's default.
#include <libusb.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>

#include "captured_stream.h"
#include "libusb_failures.h"
#include "usb_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using ::testing::StartsWith;

// Checks that a failing USB call returns -1 with the right error code and message, and that the
// printer opened is the one chosen by call, variable or default. Each failure row carries a
// function that gets the fixture's testbed, brings about its fault and returns the failing call's
// result; the test clears the error record first, reads it afterwards and closes last. The choice
// rows attach one printer under another id and expect it to be opened or missed.
struct UsbErrorCase {
  const char *name;
  // Brings the fault about and makes the failing call; anything left open
  // is for closeUSB once the record has been read.
  std::function<int(UsbTestbed &testbed)> call;
  int code;
  const char *message_start;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type.
void PrintTo(const UsbErrorCase &row, std::ostream *out) {
  *out << row.name;
}

// The fault is applied only after a good open, so the failure belongs to the call and not to
// openUSB. A failed open gives 0, which the test's check for -1 rejects.
int openedThen(UsbTestbed &testbed,
               const std::function<void(FakePrinter &)> &fault,
               const std::function<int()> &call) {
  FakePrinter &printer = testbed.attach();
  if (openUSB() != 1) return 0;
  fault(printer);
  return call();
}

const UsbErrorCase kUsbErrorCases[] = {
    {"NoPrinter", [](UsbTestbed &) { return openUSB(); },
     PELU_ERR_USB_NOT_FOUND, "no USB printer 1209:0001 found"},
    {"LibusbDoesNotStart",
     [](UsbTestbed &testbed) {
       // With a printer present, a missing device cannot be the reason for the failure.
       testbed.attach();
       failLibusbInit(LIBUSB_ERROR_OTHER);
       const int result = openUSB();
       // The switch is a free function and not part of the testbed, so the row itself turns it off
       // again.
       failLibusbInit(0);
       return result;
     },
     PELU_ERR_USB, "cannot start libusb: LIBUSB_ERROR_OTHER"},
    {"InterfaceBusy",
     [](UsbTestbed &testbed) {
       testbed.attach().refuseClaim(EBUSY);
       return openUSB();
     },
     PELU_ERR_USB,
     "cannot claim interface 0 of USB printer 1209:0001: LIBUSB_ERROR_BUSY"},
    {"SendToUnpluggedPrinter",
     [](UsbTestbed &testbed) {
       return openedThen(
           testbed, [](FakePrinter &printer) { printer.unplug(); },
           [] { return sendbuf("AB", 2); });
     },
     PELU_ERR_SEND, "cannot send to the printer: LIBUSB_ERROR_NO_DEVICE"},
    {"StalledRead",
     [](UsbTestbed &testbed) {
       char reply[16];
       // Keeps the read's "STALL error" line out of the test's own output; the row checks only the
       // error record.
       CapturedStream out(stdout);
       return openedThen(
           testbed,
           [](FakePrinter &printer) { printer.queueIn({.status = -EPIPE}); },
           [&reply] { return RcvBuf(reply, sizeof reply); });
     },
     PELU_ERR_RECEIVE,
     "cannot read from the printer: the printer stalled the transfer"},
    {"NoMemoryForTheTransfer",
     [](UsbTestbed &testbed) {
       unsigned char reply[16];
       return openedThen(
           testbed, [](FakePrinter &) { failTransferAllocation(true); },
           [&reply] {
             // The allocation failure covers just this read: it starts after the open and ends
             // before closeUSB runs.
             const int result = readUSB(reply, sizeof reply);
             failTransferAllocation(false);
             return result;
           });
     },
     PELU_ERR_NO_MEMORY, "no memory for a USB transfer"},
    {"WriteBeforeAnyOpen",
     [](UsbTestbed &) {
       const unsigned char byte = 'A';
       return writeUSB(&byte, 1);
     },
     PELU_ERR_NOT_CONNECTED,
     "no printer connection: the USB printer is not open"},
    // closeUSB freed the handle: nothing may reach libusb through it.
    {"SendAfterClose",
     [](UsbTestbed &testbed) {
       testbed.attach();
       if (openUSB() != 1) return 0;
       closeUSB();
       return sendbuf("AB", 2);
     },
     PELU_ERR_NOT_CONNECTED,
     "no printer connection: the USB printer is not open"},
    {"ReadAfterClose",
     [](UsbTestbed &testbed) {
       testbed.attach();
       if (openUSB() != 1) return 0;
       closeUSB();
       unsigned char reply[16];
       return readUSB(reply, sizeof reply);
     },
     PELU_ERR_NOT_CONNECTED,
     "no printer connection: the USB printer is not open"},
    {"MalformedDeviceVariable",
     [](UsbTestbed &testbed) {
       // A printer with the default id is present, so falling back to that id would open it and
       // return 1, not -1.
       testbed.attach();
       setenv("PELU_USB_DEVICE", "1209-0001", 1);
       const int result = openUSB();
       unsetenv("PELU_USB_DEVICE");
       return result;
     },
     PELU_ERR_BAD_ARGUMENT,
     "PELU_USB_DEVICE is '1209-0001'; it must be VVVV:PPPP in hex"},
    {"IdOutOfRange",
     [](UsbTestbed &) { return pelu_set_usb_device(0x10000, 1); },
     PELU_ERR_BAD_ARGUMENT,
     "USB ids must lie in 0..0xffff: vendor 65536, product 1"},
};

class UsbErrorTest : public UsbTest,
                     public ::testing::WithParamInterface<UsbErrorCase> {};

TEST_P(UsbErrorTest, NamesTheFailure) {
  // Without this, a record left by an earlier call could satisfy the checks below.
  pelu_clear_error();
  CapturedStream err(stderr);
  EXPECT_EQ(GetParam().call(testbed_), -1);
  EXPECT_EQ(pelu_last_error(), GetParam().code);
  EXPECT_THAT(pelu_error_message(), StartsWith(GetParam().message_start));
  // The rows call openUSB directly, so open_ stays false and TearDown would close nothing. Closing
  // after the checks keeps it from disturbing the record.
  closeUSB();
}

INSTANTIATE_TEST_SUITE_P(, UsbErrorTest, ::testing::ValuesIn(kUsbErrorCases),
                         pelu::test::row_name);

// The emulated printer under another id is opened once it is chosen, and
// its endpoints are the ones discovered.
struct ChoiceCase {
  const char *name;
  const char *variable;  // PELU_USB_DEVICE, or null for none
  bool call;             // pelu_set_usb_device(0x0483, 0x5a4f) first
  bool opens;
};

void PrintTo(const ChoiceCase &row, std::ostream *out) {
  *out << row.name;
}

// The attached printer is always 0483:5a4f. "483:5a4f" shows that a leading zero may be left out,
// the next row that capitals are accepted. In CallWinsOverTheVariable the variable alone would
// look for 1209:0001 and miss it.
const ChoiceCase kChoiceCases[] = {
    {"BuildDefaultMissesIt", nullptr, false, false},
    {"VariableChoosesIt", "483:5a4f", false, true},
    {"VariableInCapitals", "0483:5A4F", false, true},
    {"CallChoosesIt", nullptr, true, true},
    {"CallWinsOverTheVariable", "1209:0001", true, true},
    {"VariableForAnotherDevice", "0483:5a40", false, false},
};

class UsbChoiceTest : public UsbTest,
                      public ::testing::WithParamInterface<ChoiceCase> {
 protected:
  // Runs even when an ASSERT ended the body early, so neither the variable nor the chosen id is
  // left as the row set it.
  void TearDown() override {
    unsetenv("PELU_USB_DEVICE");
    pelu_set_usb_device(0x1209, 0x0001);
    UsbTest::TearDown();
  }
};

TEST_P(UsbChoiceTest, OpensThePrinterChosen) {
  const ChoiceCase &row = GetParam();
  UsbDeviceModel model;
  model.vendor = 0x0483;
  model.product = 0x5a4f;
  // These differ from the 0x81 and 0x02 that SetUp stores, so the endpoint checks at the end pass
  // only if discovery wrote them.
  model.endpoints = {{0x83}, {0x04}};
  FakePrinter &printer = testbed_.attach(model);
  if (row.variable != nullptr) setenv("PELU_USB_DEVICE", row.variable, 1);
  if (row.call) {
    ASSERT_EQ(pelu_set_usb_device(0x0483, 0x5a4f), 1);
  }
  CapturedStream err(stderr);
  if (!row.opens) {
    EXPECT_EQ(openPrinter(), -1);
    EXPECT_EQ(pelu_last_error(), PELU_ERR_USB_NOT_FOUND);
    return;
  }
  ASSERT_EQ(openPrinter(), 1);
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});
  EXPECT_EQ(EP_in, 0x83);
  EXPECT_EQ(EP_out, 0x04);
}

INSTANTIATE_TEST_SUITE_P(, UsbChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
