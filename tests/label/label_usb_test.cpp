// A label printed over USB arrives whole when the printer takes part of a
// block and then refuses a transfer: sendbuf reports the part, and the rest
// must follow, not be dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fake_printer.h"
#include "pelu.h"
#include "pelu_label.h"
#include "usb_fixture.h"

namespace {

using pelu::test::FakePrinter;

struct LabelFree {
  void operator()(pelu_label *label) const { pelu_label_free(label); }
};

class LabelOverUsb : public pelu::test::UsbTest {
 protected:
  std::string bytesOut() const {
    std::string all;
    for (const auto &transfer : printer_.outTransfers())
      all.append(transfer.begin(), transfer.end());
    return all;
  }
  FakePrinter &printer_ = testbed_.attach();
};

std::string wire_bytes(pelu_label *label) {
  unsigned char *bytes = nullptr;
  size_t length = 0;
  EXPECT_EQ(pelu_label_bytes_alloc(label, &bytes, &length), PELU_LABEL_OK);
  std::string stream(reinterpret_cast<char *>(bytes), length);
  pelu_label_free_bytes(bytes);
  return stream;
}

TEST_F(LabelOverUsb, EveryByteArrivesAfterAPartlyTakenBlock) {
  std::unique_ptr<pelu_label, LabelFree> label(pelu_label_new(203, 400, 200));
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(pelu_label_add_text(label.get(), 10, 10, "WHOLE", "3", 1, 1, 0, 0),
            PELU_LABEL_OK)
      << pelu_label_error_message();
  const std::string expected = wire_bytes(label.get());
  ASSERT_EQ(openPrinter(), 1);
  printer_.queueOut({.accepted = 20});
  printer_.queueOut({.submit_errno = EIO});
  EXPECT_EQ(pelu_label_print(label.get(), nullptr), PELU_LABEL_OK)
      << pelu_label_error_message();
  EXPECT_EQ(bytesOut(), expected);
}

}  // namespace
