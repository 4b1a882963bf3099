// A USB printer kept in one record while another record is current: the
// other record's calls must not reach or end it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "captured_stream.h"
#include "pelu.h"
#include "usb_fixture.h"

namespace {

using pelu::test::CapturedStream;
using pelu::test::FakePrinter;
using pelu::test::UsbTest;

std::string joined(const std::vector<std::vector<std::uint8_t>> &transfers) {
  std::string all;
  for (const auto &transfer : transfers)
    all.append(transfer.begin(), transfer.end());
  return all;
}

TEST_F(UsbTest, AnotherRecordsCloseLeavesTheOpenPrinterAlone) {
  FakePrinter &printer = testbed_.attach();
  CapturedStream out(stdout);
  ASSERT_EQ(openPrinter(), 1) << out.text();
  pelu_printer *other = pelu_printer_new();
  ASSERT_NE(other, nullptr);

  ASSERT_EQ(pelu_printer_select(other), 1);
  EXPECT_EQ(dev_handle, nullptr);
  closeUSB();  // this record never opened one
  EXPECT_EQ(printer.claimedInterfaces(), std::set<int>{0});

  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  ASSERT_EQ(sendcommand("E"), 1);
  EXPECT_EQ(joined(printer.outTransfers()), "E\r\n");
  pelu_printer_free(other);
  closePrinter();
  EXPECT_TRUE(printer.claimedInterfaces().empty());
  EXPECT_EQ(out.text(), "");
}

TEST_F(UsbTest, ARecordClosedBeforeSelectingStaysClosed) {
  FakePrinter &printer = testbed_.attach();
  CapturedStream out(stdout);
  pelu_printer *usb_record = pelu_printer_new();
  ASSERT_NE(usb_record, nullptr);
  ASSERT_EQ(pelu_printer_select(usb_record), 1);
  ASSERT_EQ(openPrinter(), 1) << out.text();
  closePrinter();
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  ASSERT_EQ(pelu_printer_select(usb_record), 1);
  // A second close in the record's closed state ends nothing twice.
  closeUSB();
  EXPECT_TRUE(printer.claimedInterfaces().empty());
  pelu_printer_free(usb_record);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
