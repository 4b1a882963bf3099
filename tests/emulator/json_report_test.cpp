// The report is valid JSON whatever bytes the stream carried, and ASCII.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json_report.h"
#include "printer_run.h"

namespace {

using namespace std::string_literals;

TEST(JsonReport, KeepsEveryByteOfQuotesBackslashesControlAndHighBytes) {
  // The s suffix is needed because the literal holds a NUL, which would otherwise end the string.
  // The W0 line announces 3 data bytes, so 00, ff and the quote are taken by count and ZZ starts
  // the next line straight after them.
  auto run = pelu::test::run_printer(
      "A1,0,0,1,1,0,0E,say \"hi\" \\ \x01\xe9\r\n"
      "W0,0,5,2,M,8,2,3,0\r\n\0\xff\""s +
      "ZZ\t\r\nE\r\n");
  ASSERT_EQ(run.labels.size(), 1u);
  std::string text = pelu::emu::json_report(run.labels[0], "label-0001.png");
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
  EXPECT_NE(text.find(R"(\u0001\u00e9)"), std::string::npos) << text;
  auto report = nlohmann::json::parse(text);
  EXPECT_EQ(report["image"], "label-0001.png");
  // The raw byte 0xe9 is reported as the character U+00E9, so after parsing it compares equal to
  // that character in UTF-8, which is two bytes long.
  EXPECT_EQ(report["elements"][0]["text"], "say \"hi\" \\ \x01\u00e9");
  EXPECT_EQ(report["elements"][1]["data_length"], 3);
  EXPECT_EQ(report["elements"][1]["data_hex"], "00ff22");
  EXPECT_EQ(report["warnings"][0], "unknown line skipped: ZZ\\x09");
  EXPECT_EQ(report["warnings_dropped"], 0);
}

}  // namespace
