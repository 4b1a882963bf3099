// Opening and closing the printer.
#include "pelu.h"

#include <cerrno>
#include <cstdio>

#include "error.h"

#include "usb_ids.h"
#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

// Whether ctx and dev_handle are ours to end: from the open by id until
// closeUSB. The exported values are the application's to write as well,
// so closeUSB does not tell the closed state from them.
bool device_live = false;

// An ended context or a closed handle left in the globals would be followed
// by the next transfer into freed memory; null makes it fail as not open.
void end_context() {
  libusb_exit(ctx);
  ctx = nullptr;
}

// The system's reason for a libusb failure.
int errno_of(int libusb_error) {
  switch (libusb_error) {
    case LIBUSB_ERROR_INVALID_PARAM:
      return EINVAL;
    case LIBUSB_ERROR_ACCESS:
      return EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
      return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
      return ENOENT;
    case LIBUSB_ERROR_BUSY:
      return EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
      return ETIMEDOUT;
    case LIBUSB_ERROR_INTERRUPTED:
      return EINTR;
    case LIBUSB_ERROR_NO_MEM:
      return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

// perror names errno's reason, and libusb leaves in errno whatever its
// last system call met (often an EAGAIN of its own event handling), not
// why it failed: the reason is put there first.
void print_open_failure(const char *line, int reason) {
  errno = reason;
  perror(line);
}

// The opened printer is walked last so that its endpoints win over those of
// any other device of the same vendor.
void discover_all_endpoints(libusb_device *const *devices, ssize_t count) {
  libusb_device *const opened = libusb_get_device(dev_handle);
  for (ssize_t i = 0; i < count; ++i) {
    if (devices[i] != opened) discover_endpoints(devices[i]);
  }
  discover_endpoints(opened);
}

void detach_kernel_driver() {
  if (libusb_kernel_driver_active(dev_handle, kPrinterInterface) == 1) {
    libusb_detach_kernel_driver(dev_handle, kPrinterInterface);
  }
}

bool is_listed(libusb_device *const *devices, ssize_t count, DeviceId id) {
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(devices[i], &descriptor) == 0 &&
        descriptor.idVendor == id.vendor && descriptor.idProduct == id.product)
      return true;
  }
  return false;
}

// libusb's open by id tells no reason; the list tells whether the printer
// is there at all (its descriptors come from libusb's cache). Found but not
// opened is most often a device file the user may not open.
int failed_open(libusb_device *const *devices, ssize_t count, DeviceId id) {
  if (!is_listed(devices, count, id)) {
    print_open_failure("Cannot open device", ENODEV);
    return fail(PELU_ERR_USB_NOT_FOUND, "no USB printer %04x:%04x found",
                id.vendor, id.product);
  }
  print_open_failure("Cannot open device", EACCES);
  return fail(PELU_ERR_USB,
              "USB printer %04x:%04x found but not opened: check the access "
              "rights of its device file",
              id.vendor, id.product);
}

}  // namespace

int open_printer() {
  const std::optional<DeviceId> id = printer_id_to_open();
  if (!id) return -1;
  if (const int error = libusb_init(&ctx); error < 0) {
    print_open_failure("Init Error ", errno_of(error));
    return fail(PELU_ERR_USB, "cannot start libusb: %s",
                libusb_error_name(error));
  }
  libusb_set_option(ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_INFO);

  libusb_device **raw_list = nullptr;
  const ssize_t count = libusb_get_device_list(ctx, &raw_list);
  if (count < 0) {
    print_open_failure("Get Device Error", errno_of(static_cast<int>(count)));
    end_context();
    return fail(PELU_ERR_USB, "cannot list the USB devices: %s",
                libusb_error_name(static_cast<int>(count)));
  }
  DeviceList devices(raw_list);

  dev_handle = libusb_open_device_with_vid_pid(ctx, id->vendor, id->product);
  if (dev_handle == nullptr) {
    failed_open(devices.get(), count, *id);
    devices.reset();
    end_context();
    return -1;
  }
  device_live = true;
  discover_all_endpoints(devices.get(), count);
  devices.reset();

  detach_kernel_driver();
  if (const int error = libusb_claim_interface(dev_handle, kPrinterInterface);
      error < 0) {
    puts("Cannot Claim Interface");
    return fail(PELU_ERR_USB,
                "cannot claim interface 0 of USB printer %04x:%04x: %s",
                id->vendor, id->product, libusb_error_name(error));
  }
  return 1;
}

bool device_owned() {
  return device_live;
}

void set_device_owned(bool owned) {
  device_live = owned;
}

void close_printer() {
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
  dev_handle = nullptr;
  end_context();
}

}  // namespace pelu::usb

int openUSB(void) {
  return pelu::usb::open_printer();
}

void closeUSB(void) {
  pelu::usb::close_printer();
}
