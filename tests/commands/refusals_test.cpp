// Calls that are refused as a whole: -1 and not one byte sent, not even
// part of a line.
#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "wire_helpers.h"
#include "row_name.h"

namespace pelu::test {
namespace {

// Runs calls that must be refused from tables of named closures, each closure returning the result
// of one library call. One parameterised test passes the closure to countSends and then looks at
// the channel of its fixture, so a refusal has to show in the result, in the number of sendbuf
// calls and in the records. The tables are grouped by reason: line breaks, lines and numbers that
// are too long, corners outside int, setup fields and negative sizes. A last test sends the
// longest line that fits, which holds the limit from its other side.
struct RefusedCase {
  const char *name;
  std::function<int()> call;
};

// GoogleTest picks this up by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase; without it a failing row would be printed as raw bytes.
void PrintTo(const RefusedCase &row, std::ostream *out) {
  *out << row.name;
}

class Refused : public testing::TestWithParam<RefusedCase> {
 protected:
  // GoogleTest builds a new fixture object for each row, so the channel is constructed before the
  // call is made and destroyed after the checks.
  RecordChannel channel;
};

TEST_P(Refused, ReturnsMinusOneAndSendsNothing) {
  // The closure runs once, and all three expectations judge that same run.
  const CountedCall call = countSends(GetParam().call);
  EXPECT_EQ(call.result, -1);
  EXPECT_EQ(call.sends, 0);
  EXPECT_TRUE(channel.records().empty());
}

// A valid pointer for the size rows, so that the negative size is the only bad argument they pass.
const unsigned char kImage[] = {0x12, 0x34};

// A CR or LF in a string field would end the line early and send the rest
// of the caller's text as a command of its own.
INSTANTIATE_TEST_SUITE_P(
    LineBreakInString, Refused,
    testing::Values(
        RefusedCase{"InternalFirst",
                    [] {
                      return InternalFont_TextOut("a\rb", 1, 2, 3, 4, 5, "c",
                                                  "d");
                    }},
        RefusedCase{
            "InternalSecond",
            [] { return InternalFont_TextOut("a", 1, 2, 3, 4, 5, "\n", "d"); }},
        RefusedCase{"InternalLast",
                    [] {
                      return InternalFont_TextOut("a", 1, 2, 3, 4, 5, "c",
                                                  "x\r\n^Q9,9");
                    }},
        RefusedCase{"InternalShortLast",
                    [] { return InternalFont_TextOut_S("B", 1, 2, "X\n"); }},
        RefusedCase{
            "DownloadLast",
            [] { return DownloadFont_TextOut("a", 1, 2, 3, 4, 5, "c", "\r"); }},
        RefusedCase{"DownloadShortFirst",
                    [] { return DownloadFont_TextOut_S("\n", 1, 2, "X"); }},
        RefusedCase{"TrueTypeFirst",
                    [] {
                      return TrueTypeFont_TextOut("\r", 1, 2, 3, 4, 5, "c", "d",
                                                  6, "e");
                    }},
        RefusedCase{"TrueTypeSeventh",
                    [] {
                      return TrueTypeFont_TextOut("a", 1, 2, 3, 4, 5, "c\n",
                                                  "d", 6, "e");
                    }},
        RefusedCase{"TrueTypeEighth",
                    [] {
                      return TrueTypeFont_TextOut("a", 1, 2, 3, 4, 5, "c",
                                                  "\rd", 6, "e");
                    }},
        RefusedCase{"TrueTypeLast",
                    [] {
                      return TrueTypeFont_TextOut("a", 1, 2, 3, 4, 5, "c", "d",
                                                  6, "e\n");
                    }},
        RefusedCase{"TrueTypeShortFirst",
                    [] { return TrueTypeFont_TextOut_S("F\r", 5, 6, "XY"); }},
        RefusedCase{"BarFirst",
                    [] { return Bar("\rE", 1, 2, 3, 4, 5, 6, 7, "42"); }},
        RefusedCase{"BarLast",
                    [] { return Bar("E", 1, 2, 3, 4, 5, 6, 7, "4\n2"); }},
        RefusedCase{"BarShortLast", [] { return Bar_S("E", 1, 2, "\n"); }},
        RefusedCase{
            "QrString",
            [] { return Bar_QRcode(1, 2, 3, 4, "M\r", 6, 7, 3, 9, "ABC"); }}),
    pelu::test::row_name);

// The assembled text "AB,10,20,1,1,0,0E," is 18 chars; the line holds 299.
const std::string kTailOf282(282, 't');
// Long enough to pass the limit with no help from the other fields. Both strings live at namespace
// scope, so the closures can use them without a capture.
const std::string kVeryLong(100000, 'v');

INSTANTIATE_TEST_SUITE_P(
    LineTooLong, Refused,
    testing::Values(RefusedCase{"ThreeHundredChars",
                                [] {
                                  return InternalFont_TextOut_S(
                                      "B", 10, 20, kTailOf282.c_str());
                                }},
                    RefusedCase{
                        "FirstStringAlone",
                        [] { return Bar_S(kVeryLong.c_str(), 1, 2, ""); }},
                    RefusedCase{"QrString",
                                [] {
                                  return Bar_QRcode(1, 2, 3, 4,
                                                    kVeryLong.c_str(), 6, 7, 3,
                                                    9, "ABC");
                                }}),
    pelu::test::row_name);

// strtemp holds numbers of at most 9 chars.
INSTANTIATE_TEST_SUITE_P(
    NumberTooLong, Refused,
    testing::Values(
        RefusedCase{"TenDigits", [] { return Bar_S("E", 1000000000, 0, ""); }},
        RefusedCase{"TenCharsNegative",
                    [] { return Bar_S("E", 0, -100000000, ""); }},
        RefusedCase{"IntMinInText",
                    [] {
                      return InternalFont_TextOut("a", 1, 2, 3, 4, INT_MIN, "c",
                                                  "d");
                    }},
        RefusedCase{"IntMaxLastNumber",
                    [] {
                      return TrueTypeFont_TextOut("a", 1, 2, 3, 4, 5, "c", "d",
                                                  INT_MAX, "e");
                    }},
        RefusedCase{"QrCountTooLong",
                    [] {
                      return Bar_QRcode(1, 2, 3, 4, "M", 6, 7, 1000000000, 9,
                                        "ABC");
                    }},
        RefusedCase{"LineFirstCorner",
                    [] { return DrawHorLine(1000000000, 0, 0, 0); }},
        RefusedCase{"LineSumFitsIntNotStrtemp",
                    [] { return DrawHorLine(999999999, 0, 1, 0); }}),
    pelu::test::row_name);

// The second corner is summed without overflow and refused outside int.
INSTANTIATE_TEST_SUITE_P(
    CornerOutOfInt, Refused,
    testing::Values(
        RefusedCase{"HorizontalX",
                    [] { return DrawHorLine(INT_MAX, 0, 1, 0); }},
        RefusedCase{"HorizontalY",
                    [] { return DrawHorLine(0, INT_MIN, 0, -1); }},
        RefusedCase{"VerticalX",
                    [] { return DrawVerLine(INT_MAX, 0, 0, INT_MAX); }},
        RefusedCase{"VerticalY",
                    [] { return DrawVerLine(0, INT_MIN, INT_MIN, 0); }}),
    pelu::test::row_name);

// The "^Q" line holds 11 chars, the "^H" line 4; both are checked before
// the first byte of either goes out.
INSTANTIATE_TEST_SUITE_P(
    SetupTooLong, Refused,
    testing::Values(
        RefusedCase{"TwoFieldTwelveChars",
                    [] { return setup(12345678, 1, 0, 0, 1, 0); }},
        RefusedCase{"TwoFieldLongSecond",
                    [] { return setup(1, 1, 0, 0, -12345678, 0); }},
        RefusedCase{"ThreeFieldTwelveChars",
                    [] { return setup(1234, 1, 0, 1, 0, 123); }},
        RefusedCase{"IntMinFirst",
                    [] { return setup(INT_MIN, 1, 0, 0, 1, 0); }},
        RefusedCase{"HThreeDigits", [] { return setup(1, 100, 0, 0, 1, 0); }},
        RefusedCase{"HMinusTen", [] { return setup(1, -10, 0, 0, 1, 0); }}),
    pelu::test::row_name);

INSTANTIATE_TEST_SUITE_P(
    NegativeSizes, Refused,
    testing::Values(
        RefusedCase{"QprintWidth", [] { return Qprint(0, 0, kImage, -1, 1); }},
        RefusedCase{"QprintRows", [] { return Qprint(0, 0, kImage, 8, -1); }},
        RefusedCase{"ElprintWidth",
                    [] { return elprint(0, 0, kImage, INT_MIN, 1); }},
        RefusedCase{"ElprintRows", [] { return elprint(0, 0, kImage, 8, -2); }},
        RefusedCase{"QrShortCount",
                    [] { return Bar_QRcode_S(1, 2, -1, "ABC"); }},
        RefusedCase{"QrCountIntMin",
                    [] {
                      return Bar_QRcode(1, 2, 3, 4, "M", 6, 7, INT_MIN, 9,
                                        "ABC");
                    }}),
    pelu::test::row_name);

// The longest line that fits goes out whole.
TEST(LineLimit, TwoHundredNinetyNineCharsAreSent) {
  RecordChannel channel;
  const std::string tail(281, 't');
  EXPECT_EQ(InternalFont_TextOut_S("B", 10, 20, tail.c_str()), 1);
  // The CR LF is a record of its own and does not count towards the 299 characters.
  EXPECT_EQ(channel.records(), crLfLine("AB,10,20,1,1,0,0E," + tail));
}

}  // namespace
}  // namespace pelu::test
