/*
 * Defines three libusb functions in the test binary, so that calls bind here before they reach
 * libusb's own. Each has a switch, an atomic set through a function in pelu::test, that decides
 * whether the call reports a failure; otherwise the result comes from the next definition, which
 * dlsym finds once and a static keeps. A switch stays set until it is reset.
 */
#include "libusb_failures.h"

#include <dlfcn.h>
#include <libusb.h>

#include <atomic>

namespace pelu::test {
namespace {

std::atomic<int> init_error{0};
std::atomic<bool> allocation_fails{false};
std::atomic<int> descriptor_fails_for{0};

template <typename Function>
Function real(const char *name) {
  // RTLD_NEXT starts the search after this binary; a plain lookup could find the override itself
  // and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void failLibusbInit(int error) {
  init_error = error;
}

void failTransferAllocation(bool fail) {
  allocation_fails = fail;
}

void failDeviceDescriptor(int product) {
  descriptor_fails_for = product;
}

}  // namespace pelu::test

extern "C" int LIBUSB_CALL libusb_init(libusb_context **context) {
  if (const int error = pelu::test::init_error.load()) return error;
  static const auto forward =
      pelu::test::real<int(LIBUSB_CALL *)(libusb_context **)>("libusb_init");
  return forward(context);
}

extern "C" libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int packets) {
  if (pelu::test::allocation_fails.load()) return nullptr;
  static const auto forward =
      pelu::test::real<libusb_transfer *(LIBUSB_CALL *)(int)>(
          "libusb_alloc_transfer");
  return forward(packets);
}

extern "C" int LIBUSB_CALL libusb_get_device_descriptor(
    libusb_device *device, libusb_device_descriptor *descriptor) {
  static const auto forward = pelu::test::real<int(LIBUSB_CALL *)(
      libusb_device *, libusb_device_descriptor *)>(
      "libusb_get_device_descriptor");
  const int result = forward(device, descriptor);
  const int failing = pelu::test::descriptor_fails_for.load();
  // The product id is known only once the real call has filled the descriptor.
  if (result == 0 && failing != 0 && descriptor->idProduct == failing) {
    return LIBUSB_ERROR_IO;
  }
  return result;
}
