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
// Whether ctx and dev_handle are an open printer of ours; a printer record
// that is made current brings its own.
bool deviceLive();
void setDeviceLive(bool live);
void discoverEndpoints(libusb_device *device);

int writeBulk(const unsigned char *data, std::size_t length);
int readBulk(unsigned char *buffer, int size);
// callbackUSBTransferComplete: prints a line for a failed transfer.
void reportTransferStatus(const libusb_transfer &transfer);

}  // namespace pelu::usb

#endif
