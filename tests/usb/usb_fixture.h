// A test with an emulated USB bus: the testbed outlives every libusb context
// that the test opens, and an open printer is closed at the end.
#ifndef PELU_TESTS_USB_FIXTURE_H
#define PELU_TESTS_USB_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>

#include "fake_printer.h"
#include "pelu.h"

namespace pelu::test {

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev_handle = nullptr;
    EP_in = 0x81;
    EP_out = 0x02;
    nowConn = 0;
  }
  void TearDown() override {
    if (open_) closeUSB();
    // libusb asked the device nothing that a real printer would refuse.
    EXPECT_TRUE(testbed_.unexpectedRequests().empty());
  }

  // Opens and remembers to close, also after a failed claim.
  int openPrinter() {
    const int result = openUSB();
    open_ = dev_handle != nullptr;
    return result;
  }
  void closePrinter() {
    closeUSB();
    open_ = false;
  }

  UsbTestbed testbed_;

 private:
  bool open_ = false;
};

template <typename Action>
std::chrono::milliseconds timed(Action action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
}

}  // namespace pelu::test

#endif
