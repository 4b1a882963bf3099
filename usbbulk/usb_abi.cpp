// Exported state and functions of the USB transport.
#include "pelu.h"

#include "usb_transport.h"

struct libusb_device_handle *dev_handle = nullptr;
struct libusb_context *ctx = nullptr;
int EP_in = 0x81;
int EP_out = 0x02;

int openUSB(void) {
  return pelu::usb::open_printer();
}

void closeUSB(void) {
  pelu::usb::close_printer();
}

int writeUSB(const unsigned char *data, size_t length) {
  return pelu::usb::write_bulk(data, length).written;
}

int readUSB(unsigned char *buffer, int size) {
  return pelu::usb::read_bulk(buffer, size);
}

void printdev(struct libusb_device *device) {
  pelu::usb::discover_endpoints(device);
}

void callbackUSBTransferComplete(struct libusb_transfer *transfer) {
  pelu::usb::report_transfer_status(*transfer);
}
