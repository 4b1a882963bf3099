// QR codes and barcodes drawn by the emulator read back with zbar.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "printer_run.h"
#include "render.h"
#include "row_name.h"

namespace {

using namespace std::string_literals;
using pelu::test::Decoded;

// The checks are non-fatal because the function returns a value. With no canvas at all, at(0)
// throws, which GoogleTest reports as a failure instead of reading out of range.
std::vector<Decoded> print_and_read(const std::string &bytes) {
  auto run = pelu::test::run_printer(bytes);
  EXPECT_EQ(run.canvases.size(), 1u);
  EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
  return pelu::test::decode(pelu::test::from_canvas(run.canvases.at(0)));
}

// The size field counts the bytes of data, which follow the line end directly and have no
// terminator of their own. With mask 3, module 2 and "MASK" at 40,40 the header reads
// W40,40,5,2,M,3,2,4,0 and the four letters come next. A caller can append its next command
// straight after the data.
std::string qr_line(int x, int y, char ecc, int mask, int module,
                    const std::string &data, int rotation) {
  return "W" + std::to_string(x) + "," + std::to_string(y) + ",5,2," + ecc +
         "," + std::to_string(mask) + "," + std::to_string(module) + "," +
         std::to_string(data.size()) + "," + std::to_string(rotation) + "\r\n" +
         data;
}

struct QrCase {
  const char *name;
  std::string data;
  char ecc;
  int module;
  int rotation;
};

void PrintTo(const QrCase &test, std::ostream *out) {
  *out << test.name;
}

// The payloads aim at places where data could be cut or taken for commands: embedded NULs, whole
// command lines inside the data, and 1001 bytes whose last is a NUL. The s suffix keeps all six
// bytes of the second row.
const QrCase kQrCases[] = {
    {"text_level_m", "HELLO 123", 'M', 4, 0},
    {"nul_bytes", "A\0B\0\0C"s, 'L', 3, 1},
    {"all_byte_values_level_h",
     [] {
       std::string all;
       for (int i = 0; i < 256; ++i) all += char(i);
       return all;
     }(),
     'H', 3, 2},
    {"line_ends_inside", "E\r\nW\r\n~S\r\n", 'Q', 5, 3},
    {"one_byte", "\0"s, 'M', 6, 0},
    {"long_data", std::string(1000, 'x') + '\0', 'L', 2, 0},
};

class QrRoundTrip : public testing::TestWithParam<QrCase> {};

// The "E" stands right behind the payload. A size one byte too large would swallow it, and one too
// small would leave a payload byte in front of it.
TEST_P(QrRoundTrip, DecodesToTheSameBytes) {
  const QrCase &test = GetParam();
  auto found = print_and_read(
      qr_line(60, 60, test.ecc, 8, test.module, test.data, test.rotation) +
      "E\r\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].symbology, "QR-Code");
  EXPECT_EQ(found[0].data, test.data);
}

INSTANTIATE_TEST_SUITE_P(Payloads, QrRoundTrip, testing::ValuesIn(kQrCases),
                         pelu::test::row_name);

TEST(QrMask, EachMaskGivesItsOwnSymbolAndEightIsAutomatic) {
  // Everything but the mask is fixed, so two images can differ only through the mask. Each one is
  // also decoded, since a symbol that is merely different could still be unreadable.
  auto draw = [](int mask) {
    auto run = pelu::test::run_printer(
        qr_line(40, 40, 'M', mask, 2, "MASK", 0) + "E\r\n");
    auto image = pelu::test::from_canvas(run.canvases.at(0));
    EXPECT_EQ(pelu::test::decode(image).at(0).data, "MASK") << mask;
    return image.grey;
  };
  // Compared for equality only: ordering whole images in a set trips a
  // false -Wstringop-overread in GCC 12's optimiser.
  std::vector<std::vector<std::uint8_t>> symbols;
  for (int mask = 0; mask <= 7; ++mask) {
    auto symbol = draw(mask);
    // Counted before the new symbol is stored, so it is compared with all earlier masks. After the
    // loop the eight images are pairwise different.
    EXPECT_EQ(std::count(symbols.begin(), symbols.end(), symbol), 0) << mask;
    symbols.push_back(std::move(symbol));
  }
  EXPECT_EQ(draw(8), draw(-1));
  // The automatic choice must equal one of the eight explicit symbols, and exactly one because
  // those are distinct.
  EXPECT_EQ(std::count(symbols.begin(), symbols.end(), draw(8)), 1);
}

struct BarcodeCase {
  const char *name;
  const char *symbology;
  const char *data;
  const char *zbar_name;
  const char *decoded;
};

void PrintTo(const BarcodeCase &test, std::ostream *out) {
  *out << test.name;
}

// The retail rows omit the check digit and expect it in the decoded text, so 400638133393 comes
// back with a final 1. The other rows expect their data unchanged.
const BarcodeCase kBarcodeCases[] = {
    {"code128", "E", "PELU-0001-2026", "CODE-128", "PELU-0001-2026"},
    {"code39", "3", "CODE39 TEST", "CODE-39", "CODE39 TEST"},
    {"code93", "9", "CODE93", "CODE-93", "CODE93"},
    {"ean13", "13", "400638133393", "EAN-13", "4006381333931"},
    {"ean8", "8", "9638507", "EAN-8", "96385074"},
    {"upca", "UA", "72527273070", "UPC-A", "725272730706"},
    {"interleaved_2_of_5", "2", "12345678", "I2/5", "12345678"},
    {"codabar", "K", "A40156B", "Codabar", "A40156B"},
};

class BarcodeRoundTrip
    : public testing::TestWithParam<std::tuple<BarcodeCase, int>> {};

TEST_P(BarcodeRoundTrip, DecodesToTheSameData) {
  // The binding copies the tuple, so both names belong to this test alone.
  auto [test, rotation] = GetParam();
  // For Code 39 at the first quarter turn this builds B3,100,100,2,5,80,1,1,CODE39 TEST.
  auto found = print_and_read("B" + std::string(test.symbology) +
                              ",100,100,2,5,80," + std::to_string(rotation) +
                              ",1," + test.data + "\r\nE\r\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].symbology, test.zbar_name);
  EXPECT_EQ(found[0].data, test.decoded);
}

INSTANTIATE_TEST_SUITE_P(Symbologies, BarcodeRoundTrip,
                         testing::Combine(testing::ValuesIn(kBarcodeCases),
                                          testing::Range(0, 4)),
                         [](const auto &info) {
                           // Every barcode is combined with four turns, 32 tests in all. The
                           // underscore is one of the few characters other than letters and digits
                           // that a test name may have, giving for example code128_90.
                           return std::string(std::get<0>(info.param).name) +
                                  "_" +
                                  std::to_string(std::get<1>(info.param) * 90);
                         });

// The retail codes, with and without their check digit: each is drawn as
// its own symbology (eight digits are EAN-8, never a short EAN-13), and a
// wrong check digit or data of another length is refused with the reason
// rather than drawn as something else.
struct RetailCase {
  const char *name;
  const char *symbology;
  const char *data;
  const char *decoded;  // as zbar reads it; nullptr: not drawn
  const char *warning;  // part of the warning when not drawn
};

void PrintTo(const RetailCase &test, std::ostream *out) {
  *out << test.name;
}

// Worked check digit: 1234567 gives 3*(1+3+5+7) + (2+4+6) = 60, already a multiple of ten, so the
// digit is 0. That makes 12345670 the valid form and 12345671 the wrong one.
const RetailCase kRetailCases[] = {
    {"ean8_7_digits", "8", "1234567", "EAN-8:12345670", nullptr},
    {"ean8_with_check", "8", "12345670", "EAN-8:12345670", nullptr},
    {"ean8_other_with_check", "8", "96385074", "EAN-8:96385074", nullptr},
    {"ean8_wrong_check", "8", "12345671", nullptr, "check digit"},
    {"ean8_6_digits", "8", "123456", nullptr, "length"},
    {"ean8_9_digits", "8", "123456701", nullptr, "length"},
    {"ean8_add_on", "8", "1234567+", nullptr, "digits only"},
    {"ean13_12_digits", "13", "400638133393", "EAN-13:4006381333931", nullptr},
    {"ean13_with_check", "13", "4006381333931", "EAN-13:4006381333931",
     nullptr},
    {"ean13_wrong_check", "13", "4006381333932", nullptr, "check digit"},
    {"ean13_8_digits", "13", "12345670", nullptr, "length"},
    {"ean13_add_on", "13", "40063813339+", nullptr, "digits only"},
    {"upca_11_digits", "UA", "03600029145", "UPC-A:036000291452", nullptr},
    {"upca_with_check", "UA", "036000291452", "UPC-A:036000291452", nullptr},
    {"upca_wrong_check", "UA", "036000291453", nullptr, "check digit"},
    {"upca_10_digits", "UA", "0360002914", nullptr, "length"},
    {"upca_letters", "UA", "03600029145A", nullptr, "digits only"},
};

class RetailCodes : public testing::TestWithParam<RetailCase> {};

TEST_P(RetailCodes, DrawTheirOwnSymbologyOrAreRefused) {
  const RetailCase &test = GetParam();
  auto run =
      pelu::test::run_printer("B" + std::string(test.symbology) +
                              ",100,100,2,5,80,0,0," + test.data + "\r\nE\r\n");
  // Holds for refused barcodes as well: "E" still puts out a label, just without the symbol.
  ASSERT_EQ(run.canvases.size(), 1u);
  auto found = pelu::test::decode(pelu::test::from_canvas(run.canvases[0]));
  // Taken from the label itself, not from the run's own list, which print_and_read() checks.
  const auto &warnings = run.labels.at(0).warnings;
  if (test.decoded) {
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].symbology + ":" + found[0].data, test.decoded);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // Rows that are drawn have a null warning, which must not reach the find() below.
    return;
  }
  EXPECT_TRUE(found.empty()) << found[0].symbology << ":" << found[0].data;
  // One refusal gives one warning. The assertion is fatal because the element is read next.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("not drawn"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(test.warning), std::string::npos) << warnings[0];
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCheckDigit, RetailCodes,
                         testing::ValuesIn(kRetailCases), pelu::test::row_name);

}  // namespace

namespace {

// Lengths of the runs of black and white along row y, from the first black
// dot to the last.
std::vector<int> runs_along(const pelu::emu::Canvas &canvas, int y) {
  // Trims the white margins from both sides. On a blank row first reaches the width and passes
  // last, so the second loop and the one below do nothing and the result is empty.
  int first = 0, last = canvas.width() - 1;
  while (first <= last && !canvas.black(first, y)) ++first;
  while (last >= first && !canvas.black(last, y)) --last;
  std::vector<int> runs;
  // The inner loop moves x, so this one has no step. White and black dots in the pattern
  // ..##.###.. give 2, 1, 3; runs alternate and both ends are black.
  for (int x = first; x <= last;) {
    int start = x;
    bool colour = canvas.black(x, y);
    while (x <= last && canvas.black(x, y) == colour) ++x;
    runs.push_back(x - start);
  }
  return runs;
}

struct WidthCase {
  const char *name;
  std::string line;
  std::set<int> widths;  // every bar and space is one of these
};

void PrintTo(const WidthCase &test, std::ostream *out) {
  *out << test.name;
}

// Code 39 and interleaved 2 of 5 have just a narrow and a wide element. Code 128 elements are one
// to four modules wide, so modules of 3 dots give 3, 6, 9 and 12.
const WidthCase kWidthCases[] = {
    {"code39_narrow_3_wide_7", "B3,50,50,3,7,60,0,0,AB12\r\nE\r\n", {3, 7}},
    {"interleaved_2_of_5_narrow_2_wide_6",
     "B2,50,50,2,6,60,0,0,1234\r\nE\r\n",
     {2, 6}},
    {"code128_modules_of_3",
     "BE,50,50,3,9,60,0,0,Wg42\r\nE\r\n",
     {3, 6, 9, 12}},
};

class BarWidths : public testing::TestWithParam<WidthCase> {};

TEST_P(BarWidths, BarsAndSpacesHaveTheGivenWidths) {
  auto run = pelu::test::run_printer(GetParam().line);
  ASSERT_EQ(run.canvases.size(), 1u);
  // Row 80 lies inside the bars, which span rows 50 to 109.
  auto runs = runs_along(run.canvases[0], 80);
  ASSERT_FALSE(runs.empty());
  std::set<int> seen(runs.begin(), runs.end());
  // Set equality works both ways: no other width appears, and each listed width occurs at least
  // once.
  EXPECT_EQ(seen, GetParam().widths);
  EXPECT_TRUE(run.canvases[0].black(50, 50));
  EXPECT_TRUE(run.canvases[0].black(50, 109));  // 60 dots high
  // 50 + 60 = 110 is the first row below the bars.
  EXPECT_FALSE(run.canvases[0].black(50, 110));
}

INSTANTIATE_TEST_SUITE_P(Barcodes, BarWidths, testing::ValuesIn(kWidthCases),
                         pelu::test::row_name);

TEST(QrPlacement, ModulesOfTheGivenSizeFromTheCorner) {
  // "HELLO" at level M is a version 1 symbol: 21 modules.
  auto run =
      pelu::test::run_printer(qr_line(30, 40, 'M', 8, 4, "HELLO", 0) + "E\r\n");
  const auto &canvas = run.canvases.at(0);
  // Starts inverted, so the first black dot sets all four edges. A blank canvas keeps right and
  // bottom at -1 and fails the checks.
  int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (canvas.black(x, y)) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(left, 30);
  EXPECT_EQ(top, 40);
  // 21 modules of 4 dots are 84, so the last black column is 30 + 84 - 1 = 113 and the last row
  // 123. The bounding box equals the whole symbol because a QR code has black finder patterns in
  // three of its corners.
  EXPECT_EQ(right, 30 + 21 * 4 - 1);
  EXPECT_EQ(bottom, 40 + 21 * 4 - 1);
}

}  // namespace
