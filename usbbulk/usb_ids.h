// Which USB printer openUSB looks for: the ids given to
// pelu_set_usb_device, else those of the environment variable
// PELU_USB_DEVICE=VVVV:PPPP (hex), else the build's default.
#ifndef PELU_USB_IDS_H
#define PELU_USB_IDS_H

#include <cstdint>
#include <optional>

namespace pelu::usb {

struct DeviceId {
  std::uint16_t vendor;
  std::uint16_t product;
};

inline constexpr DeviceId kDefaultPrinterId = {PELU_USB_VENDOR_ID, 0x0001};

// pelu_set_usb_device: 1, or -1 with the error recorded when an id is
// outside 0..0xffff.
int choose_printer_id(int vendor, int product);
// The ids to open; empty, with the error recorded, when PELU_USB_DEVICE is
// malformed and no call has chosen.
std::optional<DeviceId> printer_id_to_open();
// The ids to open, the default standing in for a malformed variable.
DeviceId printer_id();

}  // namespace pelu::usb

#endif
