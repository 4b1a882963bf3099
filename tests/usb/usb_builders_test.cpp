// How many bulk transfers each command builder makes over USB: every byte of
// a lone-CR line is a transfer of its own, a CR LF line is two.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "usb_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

struct BuilderCase {
  const char *name;
  std::function<int()> build;
  std::vector<std::string> transfers;
};

// Rows are named by their name alone in test listings.
void PrintTo(const BuilderCase &row, std::ostream *out) {
  *out << row.name;
}

std::vector<std::string> eachByte(const std::string &text) {
  std::vector<std::string> bytes;
  for (char byte : text) bytes.emplace_back(1, byte);
  return bytes;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const unsigned char kRows[] = {0xFF, 0x00, 0x81, 0x18};

const BuilderCase kBuilderCases[] = {
    {"Setup", [] { return setup(100, 10, 3, 0, 3, 0); },
     eachByte("^Q100,3\r^H10\r^S3\r")},
    {"DrawHorLine",
     [] { return DrawHorLine(10, 20, 100, 3); },
     {"Lo,10,20,110,23", "\r\n"}},
    {"Qprint", [] { return Qprint(10, 20, kRows, 16, 2); },
     joined(
         {eachByte("Q10,20,2,2\r"), {std::string("\xFF\x00", 2), "\x81\x18"}})},
};

class UsbBuilderTest : public UsbTest,
                       public ::testing::WithParamInterface<BuilderCase> {};

TEST_P(UsbBuilderTest, TransfersPerBuilder) {
  FakePrinter &printer = testbed_.attach();
  ASSERT_EQ(openPrinter(), 1);
  const BuilderCase &row = GetParam();
  EXPECT_EQ(row.build(), 1);
  std::vector<std::string> transfers;
  for (const auto &transfer : printer.outTransfers()) {
    transfers.emplace_back(transfer.begin(), transfer.end());
  }
  EXPECT_EQ(transfers, row.transfers);
}

INSTANTIATE_TEST_SUITE_P(, UsbBuilderTest, ::testing::ValuesIn(kBuilderCases),
                         pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
