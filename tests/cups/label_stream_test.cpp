// The page-to-label conversion through the real library, written by its
// descriptor route into a file: the stream is parsed back into pixels and
// must give the page exactly, with blank areas costing nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "label_stream.h"
#include "pelu.h"

namespace {

using pelucups::Ink;
using pelucups::LabelPage;
using pelucups::LabelSettings;

// Draws pages as bitmaps, sends them through LabelPage and parses the bytes that come out back
// into a bitmap for comparison. A page goes from blank and its draw function to convert, then
// decode, then the checks, of which expect_tight judges how closely each graphic fits its ink.
// convert switches the library's global connection to a temporary file and sets it back
// afterwards, so conversions must run one at a time. The remaining tests cover the setup lines, a
// page that stops early and the conversion of IPP values.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;  // ceil(width / 8) per row, set is black
  // Rows are padded to whole bytes: a width of 13 gives 20 / 8 = 2.
  size_t stride() const { return static_cast<size_t>(width + 7) / 8; }
  void set(int x, int y) {
    // The leftmost pixel is the highest bit: x = 12 lands in byte 1 as 0x80 >> 4 = 0x08.
    bytes[y * stride() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
};

Bitmap blank(int width, int height) {
  Bitmap page{width, height, {}};
  page.bytes.assign(page.stride() * height, 0);
  return page;
}

// x and y count dots, while the width counts bytes. The code below turns x into a byte column with
// x / 8, so it relies on graphics that start at a multiple of 8.
struct Graphic {
  int x, y, bytes_per_row, rows;
};

// What came back from the wire.
struct Decoded {
  std::string setup;
  std::vector<Graphic> graphics;
  Bitmap page;
  bool ended = false;
  std::string trailing;
};

// Reads in wire order: three setup lines ended by CR, then graphics, each a Q header followed by
// its raw bytes, then the end mark. A missing CR or an unreadable header returns early with ended
// still false, which fails the caller's check.
Decoded decode(const std::string &wire, int width, int height) {
  Decoded out;
  out.page = blank(width, height);
  size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    size_t cr = wire.find('\r', at);
    if (cr == std::string::npos) return out;
    out.setup += wire.substr(at, cr + 1 - at);
    at = cr + 1;
  }
  while (at < wire.size() && wire[at] == 'Q') {
    size_t cr = wire.find('\r', at);
    Graphic g{};
    if (cr == std::string::npos ||
        sscanf(wire.c_str() + at, "Q%d,%d,%d,%d", &g.x, &g.y, &g.bytes_per_row,
               &g.rows) != 4)
      return out;
    at = cr + 1;
    // Pixel bytes can have any value, CR and Q included, so their extent comes from the header and
    // not from a search. wire.at throws if the stream stops short, and the OR keeps ink that an
    // earlier graphic has set.
    for (int r = 0; r < g.rows; ++r)
      for (int b = 0; b < g.bytes_per_row; ++b, ++at)
        out.page.bytes[(g.y + r) * out.page.stride() + g.x / 8 + b] |=
            static_cast<unsigned char>(wire.at(at));
    out.graphics.push_back(g);
  }
  out.ended = wire.compare(at, 3, "E\r\n") == 0;
  // Without the end mark this keeps all that was not parsed, so a failure shows where the stream
  // went wrong.
  out.trailing = wire.substr(out.ended ? at + 3 : at);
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
                         [](const auto &info) {
                           // Test names may not hold the spaces and hyphens of the page names. Two
                           // names that differ only in such characters would collide.
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += isalnum(static_cast<unsigned char>(ch))
                                         ? ch
                                         : '_';
                           return name;
                         });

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
  // The rows fit a sum of percentages held within 0 to 100 and scaled to 0 to 15 with rounding: 50
  // gives 7.5 and so 8, 40 + 20 gives 9, and 50 + 100 stops at 15.
  for (const Row &row : darkness)
    EXPECT_EQ(pelucups::darkness_level(row.configured, row.adjustment),
              row.level)
        << row.configured << " + " << row.adjustment;
  // A speed of 0 yields the second argument. Otherwise 2540, one inch in hundredths of a
  // millimetre, makes one level, and 50 inches stop at 9.
  EXPECT_EQ(pelucups::speed_level(0, 4), 4);
  EXPECT_EQ(pelucups::speed_level(2540, 4), 1);
  EXPECT_EQ(pelucups::speed_level(6 * 2540, 4), 6);
  EXPECT_EQ(pelucups::speed_level(50 * 2540, 4), 9);
  EXPECT_EQ(pelucups::length_mm(15240), 152);
  // 0.1 mm would come to 0, but the length does not go below 1.
  EXPECT_EQ(pelucups::length_mm(10), 1);
}

}  // namespace
