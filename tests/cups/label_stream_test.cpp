// The page-to-label conversion through the real library, written by its
// descriptor route into a file: the stream is parsed back into pixels and
// must give the page exactly, with blank areas costing nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "label_stream.h"
#include "label_wire.h"
#include "pelu.h"
#include "row_name.h"

namespace {

using pelucups::Ink;
using pelucups::LabelPage;
using pelucups::LabelSettings;

using labelwire::Bitmap;
using labelwire::blank;
using labelwire::Graphic;

// The one label a page gives, and what follows it on the wire.
struct Decoded {
  std::string setup;
  std::vector<Graphic> graphics;
  Bitmap page;
  bool ended = false;
  std::string trailing;
};

Decoded decode(const std::string &wire, int width, int height) {
  labelwire::Decoded labels = labelwire::decode(wire, width, height);
  Decoded out;
  out.trailing = labels.trailing;
  if (labels.labels.size() != 1 || labels.outside) return out;
  labelwire::Label &label = labels.labels[0];
  out.setup = label.setup;
  out.graphics = label.graphics;
  out.page = label.page;
  out.ended = label.ended;
  return out;
}

// Sends one page through the descriptor route into a temporary file and
// returns the bytes written there.
std::string convert(const Bitmap &page, Ink ink, const LabelSettings &settings,
                    int rows_before_end = -1) {
  FILE *sink = tmpfile();
  EXPECT_NE(sink, nullptr);
  pelu_set_descriptor(fileno(sink));
  nowConn = PELU_CONN_FD;
  LabelPage label(page.width, ink);
  EXPECT_TRUE(label.begin(settings));
  // A negative count stands for the whole page.
  int rows = rows_before_end < 0 ? page.height : rows_before_end;
  std::vector<unsigned char> row(page.stride());
  for (int y = 0; y < rows; ++y) {
    const unsigned char *source = &page.bytes[y * page.stride()];
    // For kClearBit the padding bits are inverted too and become 1, which is white there, so a
    // ragged width adds no ink at the right edge.
    for (size_t b = 0; b < row.size(); ++b)
      row[b] = ink == Ink::kSetBit ? source[b]
                                   : static_cast<unsigned char>(~source[b]);
    EXPECT_TRUE(label.add_row(row.data()));
  }
  EXPECT_TRUE(label.end());
  // The library lets go of the descriptor before fclose ends it, so no later test can write to a
  // closed file.
  pelu_set_descriptor(-1);
  nowConn = PELU_CONN_USB;
  std::string wire;
  // The library wrote through the same descriptor, so the file position is at the end by now.
  rewind(sink);
  // c is an int because a black byte, 0xFF, held in a signed char would compare equal to EOF.
  for (int c; (c = fgetc(sink)) != EOF;) wire += static_cast<char>(c);
  fclose(sink);
  return wire;
}

struct PageCase {
  const char *name;
  int width, height;
  std::function<void(Bitmap &)> draw;
  size_t graphics;  // graphics expected on the wire
};

const PageCase kPages[] = {
    {"blank page", 812, 609, [](Bitmap &) {}, 0},
    {"one dot in the last byte of a ragged row", 13, 5,
     [](Bitmap &p) { p.set(12, 4); }, 1},
    {"full black", 64, 16,
     [](Bitmap &p) {
       for (int y = 0; y < 16; ++y)
         for (int x = 0; x < 64; ++x) p.set(x, y);
     },
     1},
    {"two text lines far apart", 812, 400,
     [](Bitmap &p) {
       // The ink spans byte columns 12 to 87, 76 bytes a row. The 230 blank rows between the lines
       // would cost 17480 bytes in one graphic, against 20 for a second header.
       for (int x = 100; x < 700; x += 3) {
         for (int y = 40; y < 70; ++y) p.set(x, y);
         for (int y = 300; y < 330; ++y) p.set(x, y);
       }
     },
     2},
    {"a one-row gap in a narrow band stays one graphic", 200, 50,
     [](Bitmap &p) {
       // The band is 2 bytes wide, so the blank row 20 costs 2 bytes and a split would cost more.
       for (int y = 10; y < 30; ++y)
         if (y != 20)
           for (int x = 80; x < 96; ++x) p.set(x, y);
     },
     1},
    {"checkerboard of QR-like modules", 203, 203,
     [](Bitmap &p) {
       // Over five neighbouring values of x / 8 the remainder takes each value from 0 to 4, so
       // each row from 20 to 179 has ink and no blank run can split the graphic.
       for (int y = 20; y < 180; ++y)
         for (int x = 20; x < 180; ++x)
           if (((x / 8) * 7 + (y / 8) * 3) % 5 < 2) p.set(x, y);
     },
     1},
};

bool byte_has_ink(const Bitmap &page, int row, int column) {
  return page.bytes[row * page.stride() + column] != 0;
}

// row counts from the top of the page, not from the top of the graphic.
bool row_has_ink(const Bitmap &page, const Graphic &g, int row) {
  for (int b = 0; b < g.bytes_per_row; ++b)
    if (byte_has_ink(page, row, g.x / 8 + b)) return true;
  return false;
}

bool column_has_ink(const Bitmap &page, const Graphic &g, int column) {
  for (int r = g.y; r < g.y + g.rows; ++r)
    if (byte_has_ink(page, r, column)) return true;
  return false;
}

// Blank costs nothing: a graphic starts and ends on rows with ink, its first
// and last byte columns hold ink, and a blank run inside it is cheaper than
// the header of a graphic of its own (20 bytes).
void expect_tight(const Bitmap &page, const Graphic &g) {
  SCOPED_TRACE("graphic at " + std::to_string(g.x) + "," + std::to_string(g.y));
  EXPECT_TRUE(row_has_ink(page, g, g.y));
  EXPECT_TRUE(row_has_ink(page, g, g.y + g.rows - 1));
  EXPECT_TRUE(column_has_ink(page, g, g.x / 8));
  EXPECT_TRUE(column_has_ink(page, g, g.x / 8 + g.bytes_per_row - 1));
  int run = 0;
  for (int r = g.y; r < g.y + g.rows; ++r) {
    // run is the number of blank rows in a row up to here. At 2 bytes a row, 10 of them are
    // allowed; at 76 bytes, not even one.
    run = row_has_ink(page, g, r) ? 0 : run + 1;
    EXPECT_LE(run * g.bytes_per_row, 20) << "blank run ending at row " << r;
  }
}

void PrintTo(const PageCase &page, std::ostream *out) {
  *out << page.name;
}

class LabelPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(LabelPageTest, StreamGivesThePageBackAndBlankCostsNothing) {
  const PageCase &c = GetParam();
  Bitmap page = blank(c.width, c.height);
  c.draw(page);
  for (Ink ink : {Ink::kSetBit, Ink::kClearBit}) {
    SCOPED_TRACE(ink == Ink::kSetBit ? "set bit black" : "set bit white");
    std::string wire = convert(page, ink, LabelSettings{});
    Decoded decoded = decode(wire, c.width, c.height);
    // The literal text also pins the defaults of LabelSettings: length 76, gap 3, darkness 8 and
    // speed 4.
    EXPECT_EQ(decoded.setup, "^Q76,3\r^H8\r^S4\r");
    EXPECT_TRUE(decoded.ended);
    EXPECT_EQ(decoded.trailing, "");
    EXPECT_EQ(decoded.graphics.size(), c.graphics);
    EXPECT_EQ(decoded.page.bytes, page.bytes);
    for (const Graphic &g : decoded.graphics) expect_tight(page, g);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, LabelPageTest, ::testing::ValuesIn(kPages),
                         pelu::test::row_name);

TEST(LabelPage, SettingsGoIntoSetup) {
  LabelSettings settings{
      .length_mm = 152, .gap_mm = 0, .darkness = 15, .speed = 2};
  Decoded decoded = decode(convert(blank(8, 1), Ink::kSetBit, settings), 8, 1);
  EXPECT_EQ(decoded.setup, "^Q152,0\r^H15\r^S2\r");
}

// A cancelled page ends where the rows stopped: every graphic whole, then E.
TEST(LabelPage, PageEndedEarlyIsAWholeLabel) {
  Bitmap page = blank(96, 200);
  // Every second dot puts ink into each byte of each row, so no row or column can be trimmed and
  // the graphic must have exactly as many rows as were added.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 96; x += 2) page.set(x, y);
  std::string wire = convert(page, Ink::kSetBit, LabelSettings{}, 77);
  Decoded decoded = decode(wire, 96, 200);
  EXPECT_TRUE(decoded.ended);
  EXPECT_EQ(decoded.trailing, "");
  ASSERT_EQ(decoded.graphics.size(), 1u);
  EXPECT_EQ(decoded.graphics[0].rows, 77);
}

TEST(LabelSettings, FromIppValues) {
  struct Row {
    int configured, adjustment, level;
  } darkness[] = {{0, 0, 0},     {50, 0, 8},    {100, 0, 15},
                  {50, 100, 15}, {50, -100, 0}, {40, 20, 9}};
  for (const Row &row : darkness)
    EXPECT_EQ(pelucups::darkness_level(row.configured, row.adjustment),
              row.level)
        << row.configured << " + " << row.adjustment;
  EXPECT_EQ(pelucups::speed_level(0, 4), 4);
  EXPECT_EQ(pelucups::speed_level(2540, 4), 1);
  EXPECT_EQ(pelucups::speed_level(6 * 2540, 4), 6);
  EXPECT_EQ(pelucups::speed_level(50 * 2540, 4), 9);
  EXPECT_EQ(pelucups::length_mm(15240), 152);
  EXPECT_EQ(pelucups::length_mm(10), 1);
  EXPECT_EQ(pelucups::length_mm(-5), 1);
  EXPECT_EQ(pelucups::length_mm(INT_MAX), 21474836);
}

// However tall the ink, a band is sent before it holds more than a
// megabyte, and the bands together give the page back.
TEST(LabelPage, TallInkIsSentInBoundedBands) {
  constexpr int kWidth = 2560, kHeight = 8000;
  Bitmap page = blank(kWidth, kHeight);
  for (size_t i = 0; i < page.bytes.size(); ++i)
    page.bytes[i] = static_cast<unsigned char>(i % 7 == 0 ? 0x81 : 0xFF);
  Decoded decoded =
      decode(convert(page, Ink::kSetBit, LabelSettings{}), kWidth, kHeight);
  EXPECT_TRUE(decoded.ended);
  EXPECT_EQ(decoded.page.bytes, page.bytes);
  EXPECT_GT(decoded.graphics.size(), 1u);
  for (const Graphic &g : decoded.graphics)
    EXPECT_LE(static_cast<size_t>(g.bytes_per_row) * g.rows, size_t{1} << 20);
}

}  // namespace
