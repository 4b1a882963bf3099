// The emulator's own QR mask choice: re-masking reproduces the encoder's
// symbol for every mask, the choice follows the penalty rules on the
// standard's worked example, and every automatic symbol decodes.
#include <gtest/gtest.h>
#include <zint.h>

#include <memory>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "qr_mask.h"
#include "symbols.h"

namespace {

using pelu::emu::QrCode;
using pelu::emu::QrMatrix;

QrCode qr_code(const std::string &data, char ecc, int mask) {
  QrCode qr;
  qr.ecc = ecc;
  qr.mask = mask;
  qr.module = 1;
  qr.data.assign(data.begin(), data.end());
  return qr;
}

QrMatrix matrix(const std::string &data, char ecc, int mask) {
  std::string error;
  auto made = pelu::emu::qr_matrix(qr_code(data, ecc, mask), error);
  EXPECT_TRUE(made) << error;
  return made.value_or(QrMatrix{});
}

struct Symbol {
  const char *name;
  std::string data;
  char ecc;
};

// Versions 1 to 40 among them (version 7 and up carry version information,
// and more alignment patterns), every level.
const Symbol kSymbols[] = {
    {"v1_numeric_M", "01234567", 'M'},
    {"v2_text_L", "https://example.com/a", 'L'},
    {"v7_text_Q", std::string(60, 'x') + "END", 'Q'},
    {"v13_bytes_M", std::string(300, '\x07'), 'M'},
    {"v22_text_H", std::string(400, 'P'), 'H'},
    {"v40_text_L", std::string(2900, 'z'), 'L'},
};

TEST(QrMask, RemaskingGivesTheEncodersSymbolForEveryMask) {
  for (const Symbol &symbol : kSymbols) {
    QrMatrix base = matrix(symbol.data, symbol.ecc, 0);
    for (int mask = 0; mask < 8; ++mask) {
      QrMatrix remasked = base;
      pelu::emu::qr_remask(remasked, symbol.ecc, 0, mask);
      EXPECT_EQ(remasked.dark, matrix(symbol.data, symbol.ecc, mask).dark)
          << symbol.name << " mask " << mask;
    }
  }
}

// ISO/IEC 18004 works "01234567" as 1-M through to its symbol, masked with
// pattern 010.
TEST(QrMask, WorkedExampleOfTheStandardChoosesMaskTwo) {
  QrMatrix chosen = matrix("01234567", 'M', 8);
  EXPECT_EQ(chosen.dark, matrix("01234567", 'M', 2).dark);
}

// Least penalty of the eight; every automatic symbol reads back.
TEST(QrMask, AutomaticChoiceHasTheLeastPenaltyAndDecodes) {
  for (const Symbol &symbol : kSymbols) {
    QrMatrix chosen = matrix(symbol.data, symbol.ecc, 8);
    long least = pelu::emu::qr_penalty(chosen);
    for (int mask = 0; mask < 8; ++mask)
      EXPECT_LE(least,
                pelu::emu::qr_penalty(matrix(symbol.data, symbol.ecc, mask)))
          << symbol.name << " mask " << mask;
    QrCode qr = qr_code(symbol.data, symbol.ecc, 8);
    qr.module = 3;
    std::string error;
    auto image = pelu::emu::draw_qr(qr, error);
    ASSERT_TRUE(image) << error;
    // The quiet zone zbar needs around the symbol.
    pelu::emu::Canvas framed(image->width() + 24, image->height() + 24);
    pelu::emu::draw_turned(framed, *image, 12, 12, 0);
    auto found = pelu::test::decode(pelu::test::from_canvas(framed));
    ASSERT_EQ(found.size(), 1u) << symbol.name;
    EXPECT_EQ(found[0].data, symbol.data) << symbol.name;
  }
}

// Hand-counted: all light, then one finder-like row pattern added.
TEST(QrMask, PenaltyCountsRunsBlocksFinderPatternsAndBalance) {
  QrMatrix blank{21, std::vector<std::uint8_t>(21 * 21, 0)};
  // 42 lines, each one run of 21 (19); 400 blocks of 3; all light is
  // 50 % off balance (100).
  const long all_light = 42 * 19 + 400 * 3 + 100;
  EXPECT_EQ(pelu::emu::qr_penalty(blank), all_light);
  QrMatrix finder = blank;
  const int pattern[] = {1, 0, 1, 1, 1, 0, 1};
  for (int i = 0; i < 7; ++i) finder.at(10, 7 + i) = std::uint8_t(pattern[i]);
  // Row 10: runs of 7 light either side (5 + 5 for 19) and the pattern
  // (40). Its five dark columns: runs of 10 above and below (8 + 8 for 19).
  // Blocks: rows 9-10 and 10-11 at columns 6 to 13 are mixed (16 of 3).
  // Balance: 5 dark of 441 is 9 steps of 5 % off (90 for 100).
  const long expected =
      all_light - (19 - 10) + 40 - 5 * (19 - 16) - 16 * 3 - (100 - 90);
  EXPECT_EQ(pelu::emu::qr_penalty(finder), expected);
}

}  // namespace
