// Opening and closing the printer.
#include "pelu.h"

#include <cstdio>

#include "error.h"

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

bool isListed(libusb_device *const *devices, ssize_t count, DeviceId id) {
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 &&
        descriptor.idVendor == id.vendor && descriptor.idProduct == id.product)
      return true;
  }
  return false;
}

// libusb's open by id tells no reason; the list tells whether the printer
// is there at all (its descriptors come from libusb's cache).
int failedOpen(libusb_device *const *devices, ssize_t count, DeviceId id) {
  if (!isListed(devices, count, id)) {
    return fail(PELU_ERR_USB_NOT_FOUND, "no USB printer %04x:%04x found",
                id.vendor, id.product);
  }
  return fail(PELU_ERR_USB,
              "USB printer %04x:%04x found but not opened: check the access "
              "rights of its device file",
              id.vendor, id.product);
}

}  // namespace

int openPrinter() {
  const std::optional<DeviceId> id = printerIdToOpen();
  if (!id) return -1;
  if (const int error = libusb_init(&ctx); error < 0) {
    perror("Init Error ");
    return fail(PELU_ERR_USB, "cannot start libusb: %s",
                libusb_error_name(error));
  }
  libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_INFO);

  libusb_device **raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &raw_list);
  if (count < 0) {
    perror("Get Device Error");
    libusb_exit(ctx);
    return fail(PELU_ERR_USB, "cannot list the USB devices: %s",
                libusb_error_name(static_cast<int>(count)));
  }
  DeviceList devices(raw_list);

  dev_handle = libusb_open_device_with_vid_pid(ctx, id->vendor, id->product);
  if (dev_handle == nullptr) {
    perror("Cannot open device");
    failedOpen(devices.get(), count, *id);
    devices.reset();
    libusb_exit(ctx);
    return -1;
  }
  device_live = true;
  discoverAllEndpoints(devices.get(), count);
  devices.reset();

  detachKernelDriver();
  if (const int error = libusb_claim_interface(dev_handle, kPrinterInterface);
      error < 0) {
    puts("Cannot Claim Interface");
    return fail(PELU_ERR_USB,
                "cannot claim interface 0 of USB printer %04x:%04x: %s",
                id->vendor, id->product, libusb_error_name(error));
  }
  return 1;
}

bool deviceOwned() {
  return device_live;
}

void setDeviceOwned(bool owned) {
  device_live = owned;
}

void closePrinter() {
  // In the closed state there is nothing to end.
  if (!device_live) return;
  device_live = false;
  if (const int error = libusb_release_interface(dev_handle, kPrinterInterface);
      error != 0) {
    puts("Cannot Release Interface");
    fail(PELU_ERR_USB, "cannot release interface 0 of the USB printer: %s",
         libusb_error_name(error));
  }
  libusb_close(dev_handle);
  libusb_exit(ctx);
}

}  // namespace pelu::usb
