// The USB transport inside the library; usb_abi.cpp exports it.
#ifndef PELU_USB_TRANSPORT_H
#define PELU_USB_TRANSPORT_H

#include <libusb.h>

#include <cstddef>
#include <cstdint>

namespace pelu::usb {

inline constexpr std::uint16_t kPrinterVendorId = PELU_USB_VENDOR_ID;
inline constexpr std::uint16_t kPrinterProductId = 0x0001;
inline constexpr int kPrinterInterface = 0;
inline constexpr unsigned kReadTimeoutMs = 1000;

int openPrinter();
void closePrinter();
void discoverEndpoints(libusb_device *device);

int writeBulk(const unsigned char *data, std::size_t length);
int readBulk(unsigned char *buffer, int size);
void reportTransferStatus(const libusb_transfer &transfer);

}  // namespace pelu::usb

#endif
