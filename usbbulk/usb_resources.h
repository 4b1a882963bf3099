// Owners for the libusb records that the transport borrows within one call.
#ifndef PELU_USB_RESOURCES_H
#define PELU_USB_RESOURCES_H

#include <libusb.h>

#include <memory>

namespace pelu::usb {

struct DeviceListRelease {
  // 1: the list's references to its devices go with it.
  void operator()(libusb_device **list) const {
    libusb_free_device_list(list, 1);
  }
};
using DeviceList = std::unique_ptr<libusb_device *, DeviceListRelease>;

struct ConfigRelease {
  void operator()(libusb_config_descriptor *config) const {
    libusb_free_config_descriptor(config);
  }
};
using ConfigDescriptor =
    std::unique_ptr<libusb_config_descriptor, ConfigRelease>;

struct TransferRelease {
  void operator()(libusb_transfer *transfer) const {
    libusb_free_transfer(transfer);
  }
};
using Transfer = std::unique_ptr<libusb_transfer, TransferRelease>;

}  // namespace pelu::usb

#endif
