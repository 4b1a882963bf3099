// The USB printers present, for a user to choose from.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "error.h"
#include "pelu.h"
#include "usb_ids.h"
#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

constexpr int kPrinterClass = LIBUSB_CLASS_PRINTER;

struct ContextExit {
  void operator()(libusb_context *context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextExit>;

struct HandleClose {
  void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleClose>;

// Looks in the first configuration only, at each alternate setting until one matches. An
// unreadable configuration counts as no printer class, yet printer_entry can still list the device
// by its ids.
bool has_printer_interface(libusb_device *device) {
  libusb_config_descriptor *raw_config = nullptr;
  if (libusb_get_config_descriptor(device, 0, &raw_config) < 0) return false;
  const ConfigDescriptor config(raw_config);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface &interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      if (interface.altsetting[a].bInterfaceClass == kPrinterClass) return true;
    }
  }
  return false;
}

// Leaves a terminated string in every case; a null handle, a missing string or a failed read gives
// an empty one.
void read_string(libusb_device_handle *handle, std::uint8_t index,
                 char (&text)[PELU_USB_TEXT_CAPACITY]) {
  text[0] = '\0';
  // In USB descriptors, string index 0 means that the device has no such string.
  if (handle == nullptr || index == 0) return;
  const int length = libusb_get_string_descriptor_ascii(
      handle, index, reinterpret_cast<unsigned char *>(text), sizeof text);
  // A negative error code clamps to 0 and empties the text; a length equal to the buffer size
  // clamps to the last byte, so the terminator stays inside.
  text[std::clamp(length, 0, static_cast<int>(sizeof text) - 1)] = '\0';
}

// The strings need the device open; a device the user may not open is
// listed without them.
void read_strings(libusb_device *device,
                  const libusb_device_descriptor &descriptor,
                  pelu_usb_device &entry) {
  libusb_device_handle *raw_handle = nullptr;
  if (libusb_open(device, &raw_handle) != 0) raw_handle = nullptr;
  // A null handle is never passed to libusb_close, since unique_ptr skips its deleter for null.
  const Handle handle(raw_handle);
  read_string(handle.get(), descriptor.iManufacturer, entry.manufacturer);
  read_string(handle.get(), descriptor.iProduct, entry.product);
  read_string(handle.get(), descriptor.iSerialNumber, entry.serial);
}

// Gives an entry for a device that has a printer interface or carries the chosen ids, and nothing
// for others or when the device descriptor cannot be read.
std::optional<pelu_usb_device> printer_entry(libusb_device *device,
                                             DeviceId chosen) {
  libusb_device_descriptor descriptor;
  if (libusb_get_device_descriptor(device, &descriptor) < 0)
    return std::nullopt;
  const bool printer_class = has_printer_interface(device);
  const bool chosen_ids = descriptor.idVendor == chosen.vendor &&
                          descriptor.idProduct == chosen.product;
  // The id match lets in a printer whose interfaces do not declare the printer class.
  if (!printer_class && !chosen_ids) return std::nullopt;
  // Value-initialized, so fields not set below reach the caller as zero.
  pelu_usb_device entry{};
  entry.size = sizeof entry;
  entry.vendor_id = descriptor.idVendor;
  entry.product_id = descriptor.idProduct;
  entry.bus = libusb_get_bus_number(device);
  entry.address = libusb_get_device_address(device);
  entry.printer_class = printer_class ? 1 : 0;
  read_strings(device, descriptor, entry);
  return entry;
}

// Orders by bus, then by address: bus 1 address 9 comes before bus 2 address 3.
bool before(const pelu_usb_device &a, const pelu_usb_device &b) {
  return a.bus != b.bus ? a.bus < b.bus : a.address < b.address;
}

// The printers, or -1 with the reason recorded.
int find_printers(std::vector<pelu_usb_device> &printers) {
  libusb_context *raw_context = nullptr;
  // A context of the listing's own, at libusb's default log level: the
  // devices it meets and may not open are no error to print.
  if (const int error = libusb_init(&raw_context); error < 0)
    return fail(PELU_ERR_USB, "cannot start libusb: %s",
                libusb_error_name(error));
  // Declared before the device list so that it is destroyed after it: the list and its device
  // references must go before libusb_exit.
  const Context context(raw_context);
  libusb_device **raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(context.get(), &raw_list);
  if (count < 0)
    return fail(PELU_ERR_USB, "cannot list the USB devices: %s",
                libusb_error_name(static_cast<int>(count)));
  const DeviceList devices(raw_list);
  // Read once, so that one listing compares all its devices with the same ids.
  const DeviceId chosen = printer_id();
  for (ssize_t i = 0; i < count; ++i) {
    if (auto entry = printer_entry(devices.get()[i], chosen))
      printers.push_back(*entry);
  }
  std::sort(printers.begin(), printers.end(), before);
  return 1;
}

}  // namespace

// Returns how many printers were found, not how many were stored: with capacity 2 and five
// printers it fills two slots and returns 5. Capacity 0 therefore just counts, and devices may
// then be null.
int list_printers(pelu_usb_device *devices, int capacity) {
  // The smallest structure accepted from a caller, ending right after serial.
  constexpr std::size_t kFirstSize =
      offsetof(pelu_usb_device, serial) + sizeof(pelu_usb_device::serial);
  // Must come before the cast to size_t below, which would turn a negative capacity into a huge
  // one.
  if (capacity < 0)
    return fail(PELU_ERR_BAD_ARGUMENT, "the capacity is %d; give 0 or more",
                capacity);
  if (capacity > 0 && devices == nullptr)
    return fail(PELU_ERR_BAD_ARGUMENT,
                "no room for %d devices: the array is NULL", capacity);
  // The caller's own structure size, taken from the first element alone, is the distance between
  // all the slots.
  const std::size_t stride = capacity > 0 ? devices->size : 0;
  if (capacity > 0 && stride < kFirstSize)
    return fail(PELU_ERR_BAD_ARGUMENT,
                "devices[0].size is %zu; set it to sizeof(pelu_usb_device)",
                stride);
  std::vector<pelu_usb_device> printers;
  if (find_printers(printers) < 0) return -1;
  const std::size_t filled =
      std::min(printers.size(), static_cast<std::size_t>(capacity));
  // Callers may have a shorter or longer structure than the library's. A shorter one gets only the
  // leading bytes that fit; in a longer one the bytes past the library's structure stay untouched.
  const std::size_t copied = std::min(stride, sizeof(pelu_usb_device));
  auto *slots = reinterpret_cast<unsigned char *>(devices);
  for (std::size_t i = 0; i < filled; ++i) {
    // Puts back the caller's size, which the copy would otherwise replace with the library's.
    printers[i].size = stride;
    // Steps in bytes by stride, because indexing devices[i] would use the library's structure size
    // and miss the caller's slots when the two differ.
    std::memcpy(slots + i * stride, &printers[i], copied);
  }
  return static_cast<int>(printers.size());
}

}  // namespace pelu::usb

int pelu_usb_list(pelu_usb_device *devices, int capacity) {
  return pelu::usb::list_printers(devices, capacity);
}
