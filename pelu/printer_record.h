// Printer records: the transport globals of one printer connection, kept
// aside while another connection's are in the globals, so one process can
// talk to several printers through the same calls.
#ifndef PELU_PRINTER_RECORD_H
#define PELU_PRINTER_RECORD_H

struct libusb_context;
struct libusb_device_handle;

namespace pelu {

// Everything the byte funnel reads to reach one printer.
struct TransportState {
  int conn = 0;
  int socket = -1;
  libusb_device_handle *usb_handle = nullptr;
  libusb_context *usb_context = nullptr;
  int endpoint_in = 0x81;
  int endpoint_out = 0x02;
  int handed_descriptor = -1;
  int device_file = -1;
  int device_file_flags = 0;
  bool device_file_owned = false;
  bool usb_device_owned = false;
  int gather = -1;          // gathered sends: 1 on, 0 off, -1 not chosen yet
  int send_timeout_ms = 0;  // 0: sends wait as long as it takes
};

// The globals as they are now.
TransportState capture_transport();
// Puts `state` into the globals.
void restore_transport(const TransportState &state);

}  // namespace pelu

#endif  // PELU_PRINTER_RECORD_H
