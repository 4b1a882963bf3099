// The printer's USB ids, fixed when the library is built.
#ifndef PELU_USB_IDS_H
#define PELU_USB_IDS_H

#include <cstdint>

namespace pelu::usb {

inline constexpr std::uint16_t kPrinterVendorId = PELU_USB_VENDOR_ID;
inline constexpr std::uint16_t kPrinterProductId = 0x0001;

}  // namespace pelu::usb

#endif
