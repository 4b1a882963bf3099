// The USB transport inside the library; the exported calls stand at the end
// of the files that implement them.
#ifndef PELU_USB_TRANSPORT_H
#define PELU_USB_TRANSPORT_H

#include <libusb.h>

#include <cstddef>
#include <cstdint>

struct pelu_usb_device;

namespace pelu::usb {

inline constexpr int kPrinterInterface = 0;
inline constexpr unsigned kReadTimeoutMs = 1000;

int open_printer();
void close_printer();
// Whether ctx and dev_handle are the printer's to end, as printer records
// save and restore it with them.
bool device_owned();
void set_device_owned(bool owned);
void discover_endpoints(libusb_device *device);
// pelu_usb_list.
int list_printers(pelu_usb_device *devices, int capacity);

// One bulk OUT transfer, bounded by the send time-out when one is set.
struct BulkWrite {
  int written;  // the count taken, or -1 (the reason is recorded)
  // The system refused the transfer for now (EAGAIN): worth another try.
  bool busy;
};
BulkWrite write_bulk(const unsigned char *data, std::size_t length);
int read_bulk(unsigned char *buffer, int size);
// callbackUSBTransferComplete: prints a line for a failed transfer.
void report_transfer_status(const libusb_transfer &transfer);

}  // namespace pelu::usb

#endif
