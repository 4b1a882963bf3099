#include "libusb_failures.h"

#include <dlfcn.h>
#include <libusb.h>

#include <atomic>

namespace pelu::test {
namespace {

std::atomic<int> init_error{0};
std::atomic<bool> allocation_fails{false};

template <typename Function>
Function real(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void failLibusbInit(int error) {
  init_error = error;
}

void failTransferAllocation(bool fail) {
  allocation_fails = fail;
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
