// The lines of setup, the text, code and line commands, byte for byte and
// send for send.
#include <string>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "wire_helpers.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using namespace std::string_literals;

// Each row runs in a new fixture, so its channel exists before the builder is called and holds no
// records of another row.
class BuilderWire : public testing::TestWithParam<WireCase> {
 protected:
  RecordChannel channel;
};

// The builder runs first and the channel is read afterwards. Comparing lists of records, not one
// joined string, makes a line that is split differently fail even when its bytes are right.
TEST_P(BuilderWire, SendsExactlyTheseRecords) {
  const WireCase &row = GetParam();
  EXPECT_EQ(row.call(), row.result);
  EXPECT_EQ(channel.records(), row.records);
}

// Every byte of the setup lines is a send of its own: 17 for the first row.
INSTANTIATE_TEST_SUITE_P(
    Setup, BuilderWire,
    testing::Values(
        WireCase{"TwoFieldForm", [] { return setup(100, 10, 3, 0, 3, 0); }, 1,
                 eachByte("^Q100,3\r^H10\r^S3\r")},
        WireCase{"ThreeFieldFormIgnoresFifth",
                 [] { return setup(100, 10, 3, 1, 3, 5); }, 1,
                 eachByte("^Q100,0,5\r^H10\r^S3\r")},
        WireCase{"FormTwoIsTwoField", [] { return setup(7, 1, 0, 2, 8, 9); }, 1,
                 eachByte("^Q7,8\r^H1\r^S0\r")},
        WireCase{"DigitTenIsColon", [] { return setup(1, 2, 10, 0, 3, 0); }, 1,
                 eachByte("^Q1,3\r^H2\r^S:\r")},
        WireCase{"DigitWrapsModulo256",
                 [] { return setup(1, 2, 208, 0, 3, 0); }, 1,
                 eachByte("^Q1,3\r^H2\r^S\0\r"s)},
        WireCase{"TwoFieldFillsElevenChars",
                 [] { return setup(1234567, 99, 0, 0, 8, 0); }, 1,
                 eachByte("^Q1234567,8\r^H99\r^S0\r")},
        WireCase{"ThreeFieldFillsElevenChars",
                 [] { return setup(-12, -9, 0, 1, 0, 123); }, 1,
                 eachByte("^Q-12,0,123\r^H-9\r^S0\r")}),
    pelu::test::row_name);

INSTANTIATE_TEST_SUITE_P(
    Text, BuilderWire,
    testing::Values(
        WireCase{"InternalShort",
                 [] { return InternalFont_TextOut_S("B", 10, 20, "XY"); }, 1,
                 crLfLine("AB,10,20,1,1,0,0E,XY")},
        WireCase{"DownloadShort",
                 [] { return DownloadFont_TextOut_S("B", 10, 20, "XY"); }, 1,
                 crLfLine("VB,10,20,1,1,0,0E,XY")},
        WireCase{"TrueTypeShortRepeatsFirstString",
                 [] { return TrueTypeFont_TextOut_S("F", 5, 6, "XY"); }, 1,
                 crLfLine("ATF,5,6,133,133,0,0E,F,0,XY")},
        WireCase{"InternalFull",
                 [] {
                   return InternalFont_TextOut("a", -1, 2, 3, 4, 5, "s7", "s8");
                 },
                 1, crLfLine("Aa,-1,2,3,4,5,s7,s8")},
        WireCase{"DownloadFull",
                 [] {
                   return DownloadFont_TextOut("a", 0, 2, 3, 4, -5, "s7", "s8");
                 },
                 1, crLfLine("Va,0,2,3,4,-5,s7,s8")},
        WireCase{"TrueTypeFull",
                 [] {
                   return TrueTypeFont_TextOut("f", 1, 2, 3, 4, 5, "s7", "s8",
                                               -9, "s10");
                 },
                 1, crLfLine("ATf,1,2,3,4,5,s7,s8,-9,s10")},
        WireCase{"EmptyFirstStringCommaAfterPrefix",
                 [] { return InternalFont_TextOut_S("", 10, 20, "XY"); }, 1,
                 crLfLine("A,10,20,1,1,0,0E,XY")},
        WireCase{"EmptyLastStringEndsWithComma",
                 [] { return InternalFont_TextOut_S("B", 10, 20, ""); }, 1,
                 crLfLine("AB,10,20,1,1,0,0E,")},
        WireCase{
            "CommasAndOtherBytesUnchanged",
            [] { return InternalFont_TextOut_S("1,2", 0, 0, "\t\"x\x7f\xff"); },
            1, crLfLine("A1,2,0,0,1,1,0,0E,\t\"x\x7f\xff")}),
    pelu::test::row_name);

INSTANTIATE_TEST_SUITE_P(
    Codes, BuilderWire,
    testing::Values(
        WireCase{"BarShort", [] { return Bar_S("E", 10, 20, "42"); }, 1,
                 crLfLine("BE,10,20,2,6,80,0,1,42")},
        WireCase{"BarFull", [] { return Bar("1", 2, 3, 4, 5, 6, 7, -8, "9"); },
                 1, crLfLine("B1,2,3,4,5,6,7,-8,9")},
        WireCase{"QrShortLineThenData",
                 [] { return Bar_QRcode_S(10, 20, 3, "ABC"); }, 1,
                 joined({crLfLine("W10,20,5,2,M,8,5,3,0"), Records{"ABC"}})},
        WireCase{"QrDataWithNulsSentInFull",
                 [] { return Bar_QRcode_S(1, 2, 4, "A\0B\0"); }, 1,
                 joined({crLfLine("W1,2,5,2,M,8,5,4,0"), Records{"A\0B\0"s}})},
        WireCase{"QrDataOnlyUpToTheCount",
                 [] { return Bar_QRcode_S(1, 2, 2, "ABCD"); }, 1,
                 joined({crLfLine("W1,2,5,2,M,8,5,2,0"), Records{"AB"}})},
        WireCase{"QrFull",
                 [] { return Bar_QRcode(1, 2, 3, 4, "Q", 6, 7, 1, 9, "z"); }, 1,
                 joined({crLfLine("W1,2,3,4,Q,6,7,1,9"), Records{"z"}})},
        // An empty data send makes no record; over the socket it succeeds.
        WireCase{"QrCountZeroSendsTheLineAlone",
                 [] { return Bar_QRcode_S(1, 2, 0, ""); }, 1,
                 crLfLine("W1,2,5,2,M,8,5,0,0")}),
    pelu::test::row_name);

INSTANTIATE_TEST_SUITE_P(
    Lines, BuilderWire,
    testing::Values(
        WireCase{"Horizontal", [] { return DrawHorLine(10, 20, 100, 3); }, 1,
                 crLfLine("Lo,10,20,110,23")},
        WireCase{"Vertical", [] { return DrawVerLine(10, 20, 100, 3); }, 1,
                 crLfLine("Lo,10,20,13,120")},
        WireCase{"ZeroExtentsRepeatTheCorner",
                 [] { return DrawHorLine(5, 6, 0, 0); }, 1,
                 crLfLine("Lo,5,6,5,6")},
        WireCase{"NegativeLengthIsAdded",
                 [] { return DrawHorLine(50, 0, -20, 2); }, 1,
                 crLfLine("Lo,50,0,30,2")},
        WireCase{"CornersAtTheLongestNumbers",
                 [] { return DrawVerLine(999999990, -99999990, -9, 9); }, 1,
                 crLfLine("Lo,999999990,-99999990,999999999,-99999999")}),
    pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
