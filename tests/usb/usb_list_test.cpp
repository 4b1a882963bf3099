// Listing the USB printers present.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "usb_fixture.h"

namespace pelu::test {
namespace {

// Lists emulated buses with pelu_usb_list and checks which devices appear, in what order and with
// which fields. The bus table attaches its models and compares the result of listed(), which
// copies the C records into values that can be compared whole and printed. The other tests call
// the function directly: with arrays prefilled with 0x5a to show what was written, with arguments
// it must refuse, and while a printer is open.
struct Listed {
  int vendor, product, bus, address, printer_class;
  std::string manufacturer, product_name, serial;
  bool operator==(const Listed &) const = default;
};

// Ids print in hex and the rest in decimal; std::hex sticks to the stream, hence the std::dec.
// kNamed begins "1209:1 bus 1 address 2".
std::ostream &operator<<(std::ostream &out, const Listed &device) {
  return out << std::hex << device.vendor << ':' << device.product << std::dec
             << " bus " << device.bus << " address " << device.address
             << " class " << device.printer_class << " '" << device.manufacturer
             << "' '" << device.product_name << "' '" << device.serial << "'";
}

std::vector<Listed> listed(int capacity = 8) {
  std::vector<pelu_usb_device> room(capacity);
  // The caller states its record size in the first element only. The guard is needed because an
  // empty vector has no element 0.
  if (capacity > 0) room[0].size = sizeof(pelu_usb_device);
  const int count = pelu_usb_list(room.data(), capacity);
  EXPECT_GE(count, 0) << pelu_error_message();
  std::vector<Listed> devices;
  // The count covers all printers present and may exceed the capacity, so only the filled records
  // are read. After a failure it is -1 and the loop does not run.
  for (int i = 0; i < std::min(count, capacity); ++i) {
    const pelu_usb_device &d = room[i];
    EXPECT_EQ(d.size, sizeof(pelu_usb_device));
    devices.push_back({d.vendor_id, d.product_id, d.bus, d.address,
                       d.printer_class, d.manufacturer, d.product, d.serial});
  }
  return devices;
}

UsbDeviceModel printer(const char *sysname, int bus, int address) {
  UsbDeviceModel model;
  model.sysname = sysname;
  model.busnum = bus;
  model.devnum = address;
  return model;
}

struct BusCase {
  const char *name;
  std::vector<UsbDeviceModel> attached;
  std::vector<Listed> expected;
};

UsbDeviceModel named_printer() {
  UsbDeviceModel model = printer("1-1", 1, 2);
  model.manufacturer = "Pelu Works";
  model.product_name = "LP-100";
  model.serial = "SN0042";
  return model;
}

// Interface class 3 is HID in the USB standard and the ids are not 1209:0001, so neither reason
// for listing a device applies.
UsbDeviceModel keyboard() {
  UsbDeviceModel model = printer("1-2", 1, 3);
  model.vendor = 0x046d;
  model.product = 0xc52b;
  model.interface_class = 3;
  model.product_name = "Receiver";
  return model;
}

// Foreign ids, but the model's default interface class is kept, and that alone gets it listed.
UsbDeviceModel other_printer() {
  UsbDeviceModel model = printer("2-1", 2, 5);
  model.vendor = 0x0a5f;
  model.product = 0x00d3;
  return model;
}

// The ids openUSB looks for count whatever the interface says.
UsbDeviceModel vendor_class_printer() {
  UsbDeviceModel model = printer("1-3", 1, 9);
  model.interface_class = 0xff;
  return model;
}

const Listed kNamed = {0x1209, 1, 1, 2, 1, "Pelu Works", "LP-100", "SN0042"};
const Listed kOther = {0x0a5f, 0x00d3, 2, 5, 1, "", "", ""};
// The fifth number is 0 because the interface class is 0xff: this device is listed for its ids
// alone.
const Listed kVendorClass = {0x1209, 1, 1, 9, 0, "", "", ""};

void PrintTo(const BusCase &item, std::ostream *out) {
  *out << item.name;
}

class UsbListTest : public UsbTest,
                    public ::testing::WithParamInterface<BusCase> {};

TEST_P(UsbListTest, PrintersInBusOrder) {
  for (const UsbDeviceModel &model : GetParam().attached)
    testbed_.attach(model);
  EXPECT_THAT(listed(), ::testing::ElementsAreArray(GetParam().expected));
  // The listing must not leave a context in the global that openUSB uses.
  EXPECT_EQ(ctx, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, UsbListTest,
    ::testing::Values(
        BusCase{"none", {}, {}},
        BusCase{"one_with_strings", {named_printer()}, {kNamed}},
        // udev lists 2-1 before 1-3 here; the list is by bus and address.
        BusCase{"two",
                {other_printer(), vendor_class_printer()},
                {kVendorClass, kOther}},
        BusCase{"keyboard_ignored", {keyboard(), named_printer()}, {kNamed}},
        BusCase{"keyboard_alone", {keyboard()}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsbTest, ListCountsBeyondTheRoomAndFillsOnlyIt) {
  testbed_.attach(named_printer());
  testbed_.attach(other_printer());
  pelu_usb_device room[2];
  // An int the call never touches reads 0x5a5a5a5a afterwards, which is how the second record
  // shows it was left alone.
  std::memset(room, 0x5a, sizeof room);
  room[0].size = sizeof(pelu_usb_device);
  EXPECT_EQ(pelu_usb_list(room, 1), 2);
  EXPECT_STREQ(room[0].serial, "SN0042");
  EXPECT_EQ(room[1].vendor_id, 0x5a5a5a5a);
  // A null array is accepted with capacity 0, which asks for the count only.
  EXPECT_EQ(pelu_usb_list(nullptr, 0), 2);
}

// A program built with a later, larger record lays its array out at its
// own size; the fields this version does not know are left alone.
TEST_F(UsbTest, ListFollowsTheCallersRecordSize) {
  testbed_.attach(named_printer());
  testbed_.attach(other_printer());
  struct Later {
    pelu_usb_device known;
    int added;
  } room[2];
  std::memset(room, 0x5a, sizeof room);
  // The size given here is also the distance between records. Stepping by sizeof(pelu_usb_device)
  // instead would write the second record over room[0].added.
  room[0].known.size = sizeof(Later);
  EXPECT_EQ(pelu_usb_list(&room[0].known, 2), 2);
  EXPECT_EQ(room[0].known.bus, 1);
  EXPECT_EQ(room[1].known.bus, 2);
  EXPECT_EQ(room[1].known.size, sizeof(Later));
  EXPECT_EQ(room[0].added, 0x5a5a5a5a);
  EXPECT_EQ(room[1].added, 0x5a5a5a5a);
}

TEST_F(UsbTest, ListRefusesWhatItCannotFill) {
  pelu_usb_device small{};
  // A record of this size ends just before serial, so it is too small to fill.
  small.size = offsetof(pelu_usb_device, serial);
  const struct {
    pelu_usb_device *devices;
    int capacity;
    const char *says;
  } cases[] = {{nullptr, -1, "the capacity is -1"},
               {nullptr, 1, "the array is NULL"},
               {&small, 1, "set it to sizeof(pelu_usb_device)"}};
  for (const auto &item : cases) {
    pelu_clear_error();
    EXPECT_EQ(pelu_usb_list(item.devices, item.capacity), -1) << item.says;
    EXPECT_EQ(pelu_last_error(), PELU_ERR_BAD_ARGUMENT);
    EXPECT_THAT(pelu_error_message(), ::testing::HasSubstr(item.says));
  }
}

// The listing's context is its own: an open printer keeps its handle and
// context and goes on taking data.
TEST_F(UsbTest, ListLeavesAnOpenPrinterAsItIs) {
  FakePrinter &device = testbed_.attach(named_printer());
  ASSERT_EQ(openPrinter(), 1);
  libusb_context *const opened = ctx;
  EXPECT_THAT(listed(), ::testing::ElementsAre(kNamed));
  EXPECT_EQ(ctx, opened);
  const unsigned char bytes[] = "~S\r\n";
  // Four bytes: the literal's closing NUL is not sent.
  EXPECT_EQ(writeUSB(bytes, 4), 4);
  EXPECT_EQ(device.outTransfers().size(), 1u);
}

}  // namespace
}  // namespace pelu::test
