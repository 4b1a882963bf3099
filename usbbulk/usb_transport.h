// The USB transport inside the library; usb_abi.cpp exports it.
#ifndef PELU_USB_TRANSPORT_H
#define PELU_USB_TRANSPORT_H

#include <libusb.h>

#include <cstddef>
#include <cstdint>

namespace pelu::usb {

inline constexpr int kPrinterInterface = 0;
inline constexpr unsigned kReadTimeoutMs = 1000;

int openPrinter();
void closePrinter();
// Whether ctx and dev_handle are the printer's to end, as printer records
// save and restore it with them.
bool deviceOwned();
void setDeviceOwned(bool owned);
void discoverEndpoints(libusb_device *device);

int writeBulk(const unsigned char *data, std::size_t length);
int readBulk(unsigned char *buffer, int size);
// callbackUSBTransferComplete: prints a line for a failed transfer.
void reportTransferStatus(const libusb_transfer &transfer);

}  // namespace pelu::usb

#endif
