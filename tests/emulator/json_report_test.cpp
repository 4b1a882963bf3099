// The report is valid JSON whatever bytes the stream carried.
#include <gtest/gtest.h>

#include <string>

#include "json_report.h"
#include "printer_run.h"

namespace {

using namespace std::string_literals;

TEST(JsonReport, EscapesQuotesBackslashesControlAndHighBytes) {
  auto run = pelu::test::run_printer(
      "A1,0,0,1,1,0,0E,say \"hi\" \\ \x01\xe9\r\n"
      "W0,0,5,2,M,8,2,3,0\r\n\0\xff\""s +
      "ZZ\t\r\nE\r\n");
  ASSERT_EQ(run.labels.size(), 1u);
  std::string report = pelu::emu::json_report(run.labels[0], "label-0001.png");
  EXPECT_NE(report.find(R"("text": "say \"hi\" \\ \u0001\u00E9")"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(R"("data_length": 3, "data_hex": "00ff22")"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(R"("unknown line skipped: ZZ\\x09")"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(R"("image": "label-0001.png")"), std::string::npos);
}

}  // namespace
