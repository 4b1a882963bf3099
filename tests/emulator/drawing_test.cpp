// Graphics and rectangles land dot for dot, and the PNG holds the canvas
// exactly.
#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "png_writer.h"
#include "printer_run.h"
#include "render.h"
#include "row_name.h"

namespace {

using pelu::test::run_printer;

// A small label: 101 x 80 dots (width not a multiple of 8).
pelu::emu::Config small_label() {
  // At 254 dpi a millimetre is 10 dots, so 10.1 mm by 8 mm gives 101 x 80. A row then fills 12
  // bytes and 5 bits of a thirteenth.
  pelu::emu::Config config;
  config.dpi = 254;
  config.width_mm = 10.1;
  config.length_mm = 8;
  return config;
}

// Runs a stream that must yield one label and no warnings. The warning text is only evaluated when
// the check fails, so front() is not called on an empty list, and at(0) throws if no canvas came
// out, since the checks before it do not stop the test.
pelu::emu::Canvas render_one(const std::string &bytes) {
  auto run = run_printer(bytes, SIZE_MAX, small_label());
  EXPECT_EQ(run.canvases.size(), 1u);
  EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
  return run.canvases.at(0);
}

// Compares every dot with the expected picture, naming the first mismatch.
template <typename Expected>
void expect_dots(const pelu::emu::Canvas &canvas, Expected expected) {
  // A failed assertion leaves this helper only, not the test that called it. Checking the size
  // first keeps a wrong canvas from being reported as a wrong dot.
  ASSERT_EQ(canvas.width(), 101);
  ASSERT_EQ(canvas.height(), 80);
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      ASSERT_EQ(canvas.black(x, y), expected(x, y)) << "dot " << x << "," << y;
}

// The position is in dots and may be negative, while the width counts bytes of 8 dots each.
struct GraphicCase {
  const char *name;
  int x, y, bytes_per_row, rows;
};

// GoogleTest finds this by argument type and shows the name in place of the raw bytes of the
// struct.
void PrintTo(const GraphicCase &test, std::ostream *out) {
  *out << test.name;
}

// The cases vary the shift against byte borders and the clipping. At x = 13 each byte is split 5
// bits into a canvas byte; at -5,-3 the first 5 columns and 3 rows are lost; at 90,75 only 11
// columns and 5 rows fit.
const GraphicCase kGraphicCases[] = {
    {"byte_aligned", 8, 4, 3, 5},
    {"unaligned", 13, 7, 2, 9},
    {"cut_at_left_and_top", -5, -3, 2, 6},
    {"cut_at_right_and_bottom", 90, 75, 4, 10},
    {"odd_shift_wide", 3, 0, 12, 80},
};

class GraphicDots : public testing::TestWithParam<GraphicCase> {};

TEST_P(GraphicDots, SetBitsAreBlackMsbLeftmostFirstRowOnTop) {
  const GraphicCase &test = GetParam();
  // The seed comes from the position, so each case has its own pattern and repeats it in every
  // run. A negative sum simply wraps to unsigned.
  std::mt19937 random(unsigned(test.x * 31 + test.y));
  std::string rows(std::size_t(test.bytes_per_row * test.rows), '\0');
  for (char &byte : rows) byte = char(random());
  std::string header = "Q" + std::to_string(test.x) + "," +
                       std::to_string(test.y) + "," +
                       std::to_string(test.bytes_per_row) + "," +
                       std::to_string(test.rows) + "\r";
  auto canvas = render_one(header + rows + "E\r\n");
  // Maps a canvas dot back to its bit. With the graphic at x = 13, dot 22 is column 9, hence bit 6
  // of the row's second byte. Dots outside the graphic must stay white.
  expect_dots(canvas, [&](int x, int y) {
    int column = x - test.x, row = y - test.y;
    if (column < 0 || row < 0 || row >= test.rows ||
        column >= 8 * test.bytes_per_row)
      return false;
    auto byte = static_cast<unsigned char>(
        rows[std::size_t(row * test.bytes_per_row + column / 8)]);
    return ((byte >> (7 - column % 8)) & 1) != 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Graphics, GraphicDots,
                         testing::ValuesIn(kGraphicCases),
                         pelu::test::row_name);

// Four rows of one byte are announced and two arrive, with no end of label. The last dot of row 1
// must be black and row 2 white. The stream is run directly because render_one insists on a run
// without warnings.
TEST(GraphicDots, RowsThatArrivedAreDrawnWhenTheStreamIsCut) {
  auto run = run_printer("Q0,0,1,4\r\xff\xff", SIZE_MAX, small_label());
  ASSERT_EQ(run.canvases.size(), 1u);
  const auto &canvas = run.canvases[0];
  EXPECT_TRUE(canvas.black(7, 1));
  EXPECT_FALSE(canvas.black(0, 2));
}

// Two opposite corners in dots, in either order.
struct RectangleCase {
  const char *name;
  int x0, y0, x1, y1;
};

void PrintTo(const RectangleCase &test, std::ostream *out) {
  *out << test.name;
}

// The far edges are exclusive, so 7,7 to 8,8 is one dot and equal corners draw nothing. The
// horizontal line covers rows 20 to 22 and is cut at x = 100, the last column.
const RectangleCase kRectangleCases[] = {
    {"horizontal_line", 10, 20, 110, 23},  // a line from the line builder
    {"vertical_line", 10, 20, 13, 120},
    {"corners_reversed", 50, 40, 30, 5},
    {"empty", 5, 6, 5, 6},
    {"one_dot", 7, 7, 8, 8},
    {"past_every_edge", -10, -10, 200, 200},
    {"within_one_byte", 9, 0, 14, 3},
};

class RectangleDots : public testing::TestWithParam<RectangleCase> {};

TEST_P(RectangleDots, FillFromTheFirstCornerUpToTheSecond) {
  const RectangleCase &r = GetParam();
  auto canvas = render_one("Lo," + std::to_string(r.x0) + "," +
                           std::to_string(r.y0) + "," + std::to_string(r.x1) +
                           "," + std::to_string(r.y1) + "\r\nE\r\n");
  // Sorting the corners first makes 50,40 to 30,5 cover x 30 to 49 and y 5 to 39.
  expect_dots(canvas, [&](int x, int y) {
    return x >= std::min(r.x0, r.x1) && x < std::max(r.x0, r.x1) &&
           y >= std::min(r.y0, r.y1) && y < std::max(r.y0, r.y1);
  });
}

INSTANTIATE_TEST_SUITE_P(Rectangles, RectangleDots,
                         testing::ValuesIn(kRectangleCases),
                         pelu::test::row_name);

TEST(PngWriter, HoldsTheCanvasDotForDot) {
  std::mt19937 random(7);
  // 13 bytes are 104 dots, 3 more than the canvas is wide, so random bits reach the right edge and
  // the surplus has to be cut off.
  std::string rows(13 * 80, '\0');
  for (char &byte : rows) byte = char(random());
  auto canvas = render_one("Q0,0,13,80\r" + rows + "E\r\n");
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(pelu::emu::encode_png(canvas, 254, png, error)) << error;
  // The process id keeps test processes running side by side from writing the same file.
  auto path = std::filesystem::path(testing::TempDir()) /
              ("png_writer_" + std::to_string(::getpid()) + ".png");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(png.data()),
             std::streamsize(png.size()));
  auto image = pelu::test::load_png(path);
  // Removed before the checks, so a failed one leaves no file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, canvas.width());
  EXPECT_EQ(image->height, canvas.height());
  EXPECT_EQ(image->grey, pelu::test::from_canvas(canvas).grey);
}

}  // namespace

namespace {

// The position is where the top left corner of the image lands after turning, and turns run
// clockwise.
struct TurnCase {
  const char *name;
  int x, y, quarter_turns;
};

// Every dot of a turned image lands where the turn puts it, on a target
// whose width is not a multiple of 8, placed across its edges too.
TEST(Turning, EveryDotLandsWhereTheTurnPutsIt) {
  const TurnCase cases[] = {
      {"unturned_unaligned", 13, 7, 0},
      {"quarter", 5, 9, 1},
      {"half", 20, 3, 2},
      {"three_quarters", 0, 0, 3},
      {"quarter_cut_left_top", -6, -4, 1},
      {"half_cut_right_bottom", 80, 60, 2},
      {"three_quarters_cut_right", 90, 10, 3},
  };
  std::mt19937 random(11);
  pelu::emu::Canvas image(37, 19);  // odd sizes, dark and white bytes
  // Every fifth row stays blank and about a third of the other dots are black, which gives both
  // empty and mixed bytes.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (y % 5 != 0 && random() % 3 == 0) image.set(x, y);
  const int w = image.width(), h = image.height();
  for (const TurnCase &test : cases) {
    // A new target for each case, as the count of black dots below covers the whole canvas.
    pelu::emu::Canvas target(101, 80);
    pelu::emu::draw_turned(target, image, test.x, test.y, test.quarter_turns);
    int expected_dots = 0, found_dots = 0;
    for (int sy = 0; sy < h; ++sy)
      for (int sx = 0; sx < w; ++sx) {
        int tx = sx, ty = sy;
        // An odd number of turns swaps the sides, so 37 x 19 becomes 19 x 37. For one turn at 5,9
        // the source dot 0,0 goes to 18,0 and then to 23,9, the top right corner of the result.
        switch (test.quarter_turns) {
          case 1:
            tx = h - 1 - sy, ty = sx;
            break;
          case 2:
            tx = w - 1 - sx, ty = h - 1 - sy;
            break;
          case 3:
            tx = sy, ty = w - 1 - sx;
            break;
        }
        tx += test.x;
        ty += test.y;
        bool inside = tx >= 0 && ty >= 0 && tx < 101 && ty < 80;
        if (!inside) continue;
        ASSERT_EQ(target.black(tx, ty), image.black(sx, sy))
            << test.name << ": dot " << sx << "," << sy;
        // Source dots off the target are skipped above and not counted. Since no two source dots
        // share a target dot, equal totals mean that there is no black dot outside the image.
        expected_dots += image.black(sx, sy);
      }
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 101; ++x) found_dots += target.black(x, y);
    EXPECT_EQ(found_dots, expected_dots) << test.name;  // nothing elsewhere
  }
}

}  // namespace
