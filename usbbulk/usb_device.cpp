// Opening and closing the printer.
#include "pelu.h"

#include <cstdio>

#include "usb_ids.h"
#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

// Whether ctx and dev_handle are ours to end: from the open by id until
// closeUSB. The exported values stay as they were left (a stale context
// after a failed open, a stale handle after closeUSB), so closeUSB cannot
// tell the closed state from them.
bool device_live = false;

// The opened printer is walked last so that its endpoints win over those of
// any other device of the same vendor.
void discoverAllEndpoints(libusb_device *const *devices, ssize_t count) {
  libusb_device *const opened = libusb_get_device(dev_handle);
  for (ssize_t i = 0; i < count; ++i) {
    if (devices[i] != opened) discoverEndpoints(devices[i]);
  }
  discoverEndpoints(opened);
}

void detachKernelDriver() {
  if (libusb_kernel_driver_active(dev_handle, kPrinterInterface) == 1) {
    libusb_detach_kernel_driver(dev_handle, kPrinterInterface);
  }
}

}  // namespace

int openPrinter() {
  if (libusb_init(&ctx) < 0) {
    perror("Init Error ");
    return -1;
  }
  libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_INFO);

  libusb_device **raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &raw_list);
  if (count < 0) {
    perror("Get Device Error");
    libusb_exit(ctx);
    return -1;
  }
  DeviceList devices(raw_list);

  dev_handle =
      libusb_open_device_with_vid_pid(ctx, kPrinterVendorId, kPrinterProductId);
  if (dev_handle == nullptr) {
    perror("Cannot open device");
    devices.reset();
    libusb_exit(ctx);
    return -1;
  }
  device_live = true;
  discoverAllEndpoints(devices.get(), count);
  devices.reset();

  detachKernelDriver();
  if (libusb_claim_interface(dev_handle, kPrinterInterface) < 0) {
    puts("Cannot Claim Interface");
    return -1;
  }
  return 1;
}

bool deviceLive() {
  return device_live;
}

void setDeviceLive(bool live) {
  device_live = live;
}

void closePrinter() {
  // In the closed state there is nothing to end.
  if (!device_live) return;
  device_live = false;
  if (libusb_release_interface(dev_handle, kPrinterInterface) != 0) {
    puts("Cannot Release Interface");
  }
  libusb_close(dev_handle);
  libusb_exit(ctx);
}

}  // namespace pelu::usb
