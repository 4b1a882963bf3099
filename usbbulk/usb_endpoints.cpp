// Endpoint discovery: the printer vendor's endpoint addresses set EP_in and
// EP_out, whatever their transfer type.
#include "pelu.h"

#include <cstdio>

#include "error.h"

#include "usb_ids.h"
#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

// The direction bit picks the variable, and the address is kept whole with that bit in it: 0x81
// goes to EP_in, 0x02 to EP_out. A later endpoint of the same direction overwrites an earlier one,
// so the last one walked wins.
void take_endpoint(const libusb_endpoint_descriptor &endpoint) {
  const int address = endpoint.bEndpointAddress;
  if (address & LIBUSB_ENDPOINT_IN) {
    EP_in = address;
  } else {
    EP_out = address;
  }
}

// Covers each alternate setting, selected or not, so the descriptor's order decides which
// addresses remain.
void walk_configuration(const libusb_config_descriptor &config) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface &interface = config.interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor &setting = interface.altsetting[a];
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        take_endpoint(setting.endpoint[e]);
      }
    }
  }
}

}  // namespace

// EP_in and EP_out keep their former values on an early return or when the vendor differs.
void discover_endpoints(libusb_device *device) {
  libusb_device_descriptor descriptor;
  if (const int error = libusb_get_device_descriptor(device, &descriptor);
      error < 0) {
    puts("failed to get device descriptor");
    fail(PELU_ERR_USB, "cannot read a USB device descriptor: %s",
         libusb_error_name(error));
    return;
  }
  libusb_config_descriptor *raw_config = nullptr;
  // A device without a readable first configuration has nothing to walk.
  if (libusb_get_config_descriptor(device, 0, &raw_config) < 0) return;
  const ConfigDescriptor config(raw_config);
  // Only the vendor is compared; another product of that vendor sets the endpoints too.
  if (descriptor.idVendor == printer_id().vendor) walk_configuration(*config);
}

}  // namespace pelu::usb

void printdev(struct libusb_device *device) {
  pelu::usb::discover_endpoints(device);
}
