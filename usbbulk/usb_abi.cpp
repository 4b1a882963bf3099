// Exported state of the USB transport.
#include "pelu.h"

// Forwards each exported USB call to pelu::usb and holds the state shared with it; dev_handle
// keeps its old value after closeUSB, so non-null does not mean open.
struct libusb_device_handle *dev_handle = nullptr;
struct libusb_context *ctx = nullptr;
// Bit 7 gives the direction: 0x81 is IN endpoint 1, 0x02 OUT endpoint 2.
int EP_in = 0x81;
int EP_out = 0x02;
