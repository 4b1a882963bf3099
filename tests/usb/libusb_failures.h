// Failures inside libusb itself, for the few calls whose failure the emulated
// kernel cannot cause (libusb serves descriptors from its own cache): the test
// binary overrides just these functions and forwards to the real ones unless a
// failure is armed.
#ifndef PELU_TESTS_LIBUSB_FAILURES_H
#define PELU_TESTS_LIBUSB_FAILURES_H

namespace pelu::test {

// The next libusb_init calls return this code (0: they work again).
void failLibusbInit(int error);
// While set, libusb_alloc_transfer returns null.
void failTransferAllocation(bool fail);
// libusb_get_device_descriptor fails for devices with this product id
// (0: for none).
void failDeviceDescriptor(int product);

}  // namespace pelu::test

#endif
