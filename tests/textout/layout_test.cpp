// Line layout on a face with known metrics, and the grey glyph path.
#include <gtest/gtest.h>

#include <string>

#include "text_fixture.h"
#include "textout.h"
#include "row_name.h"

namespace textout_test {
namespace {

// The fixture fonts: Units_Per_EM 512, Ascender 400, Descender -100; glyph
// g advances 256 + 4g units. Unhinted, one unit is y_ppem / 512 pixel.
struct LayoutCase {
  const char *name;
  int points;  // at 96 dpi: 18 points are 24 pixels per em
  const char *text;
  int border;
  int width, height, x_shift, y_shift;  // the layout values
  int map_width, map_cols;              // the line image `bit`
};
void PrintTo(const LayoutCase &row, std::ostream *out) {
  *out << row.name;
}

class Layout : public TextOutTest,
               public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, SizesTheLineFromMetricsAndTruncatedAdvances) {
  const LayoutCase &row = GetParam();
  hinted = 0;
  border = row.border;
  OpenFace opened(kUnicodeFont, row.points);
  ASSERT_TRUE(opened.is_open());
  pelu::TextCall &call = opened.call();
  const int length = static_cast<int>(std::string(row.text).size());
  pelu::Load_Glyphs(call, row.text, length);
  pelu::Init_Raster_Areas(call, row.text, length);

  EXPECT_EQ(call.layout.width, row.width);
  EXPECT_EQ(call.layout.height, row.height);
  EXPECT_EQ(call.layout.x_shift, row.x_shift);
  EXPECT_EQ(call.layout.y_shift, row.y_shift);
  const TT_Raster_Map &line = call.line;
  EXPECT_EQ(line.width, row.map_width);
  EXPECT_EQ(line.cols, row.map_cols);
  EXPECT_EQ(line.rows, row.height);
  ASSERT_TRUE(line.bitmap != nullptr || line.size == 0);
  for (long i = 0; i < line.size; ++i) ASSERT_EQ(line.bitmap[i], 0) << i;
}

// At 24 pixels per em the ascent is 18 (18.75) and the descent -4 (-4.69
// truncated toward zero); 'A' (glyph 34) advances 18.375 pixels, 'D' (37)
// 18.94 and 'E' (38) 19.125, each counted in whole pixels.
INSTANTIATE_TEST_SUITE_P(
    FixtureFont, Layout,
    ::testing::Values(
        LayoutCase{"empty", 18, "", 0, 0, 22, 0, 4, 0, 0},
        LayoutCase{"empty_border", 18, "", 2, 4, 26, 2, 6, 4, 1},
        LayoutCase{"three_glyphs", 18, "DDA", 0, 54, 22, 0, 4, 56, 7},
        LayoutCase{"three_glyphs_border", 18, "DDA", 2, 58, 26, 2, 6, 60, 8},
        LayoutCase{"width_37", 18, "DE", 0, 37, 22, 0, 4, 40, 5},
        LayoutCase{"repeated", 18, "AAA", 0, 54, 22, 0, 4, 56, 7},
        // 16 pixels per em: ascent 12 (12.5), descent -3 (-3.125); 'A'
        // advances 12.25.
        LayoutCase{"twelve_points", 12, "A", 1, 14, 17, 1, 4, 16, 2}),
    pelu::test::row_name);

TEST_F(TextOutTest, CharactersWithoutGlyphsTakeNoRoom) {
  border = 3;
  OpenFace opened(kUnicodeFont, 18);
  ASSERT_TRUE(opened.is_open());
  pelu::TextCall &call = opened.call();
  engine_calls().fail = "TT_New_Glyph";
  pelu::Load_Glyphs(call, "DDA", 3);
  pelu::Init_Raster_Areas(call, "DDA", 3);
  pelu::Render_All_Glyphs(call, "DDA", 3);
  EXPECT_EQ(call.layout.width, 6);
  EXPECT_EQ(call.layout.height, 28);
  for (long i = 0; i < call.line.size; ++i) {
    ASSERT_EQ(call.line.bitmap[i], 0) << i;
  }
}

TEST_F(TextOutTest, WideLayoutMatchesNarrowLayout) {
  hinted = 0;
  OpenFace opened(kUnicodeFont, 18);
  ASSERT_TRUE(opened.is_open());
  pelu::wLoad_Glyphs(opened.call(), L"DEA", 3);
  pelu::wInit_Raster_Areas(opened.call(), L"DEA", 3);
  EXPECT_EQ(opened.call().layout.width, 18 + 19 + 18);
  EXPECT_EQ(opened.call().layout.height, 22);
}

// A glyph at pen (10, 5) whose box starts at (-70, -300) in 26.6 pixels is
// drawn into the work map with its box corner, taken down to whole pixels,
// on the bottom-left pixel, and that pixel lands in the line at column 8 of
// the bottom row.
TEST_F(TextOutTest, GreyGlyphIsPlacedByItsBoxCorner) {
  smooth = 1;
  OpenFace opened(kUnicodeFont, 18);
  ASSERT_TRUE(opened.is_open());
  pelu::TextCall &call = opened.call();
  pelu::Load_Glyphs(call, "A", 1);
  pelu::Init_Raster_Areas(call, "A", 1);
  const TT_Raster_Map &line = call.line;
  ASSERT_EQ(line.cols, line.width);  // one grey byte per pixel
  EXPECT_EQ(call.glyph_work.width, 24 + 32);
  EXPECT_EQ(call.glyph_work.rows, call.layout.height);

  engine_calls().pixmap_stamp = 3;
  TT_Glyph_Metrics metrics{};
  metrics.bbox.xMin = -70;
  metrics.bbox.yMin = -300;
  pelu::Render_Glyph(call, pelu::glyph_in_slot(call, 'A'), 10, 5, &metrics);

  EXPECT_EQ(engine_calls().pixmap_offsets,
            (std::vector<std::pair<long, long>>{{128, 320}}));
  const long stamped = static_cast<long>(line.rows - 1) * line.cols + 8;
  for (long i = 0; i < line.size; ++i) {
    ASSERT_EQ(line.bitmap[i], i == stamped ? 3 : 0) << "byte " << i;
  }
}

struct GreyRowCase {
  unsigned char levels[12];
  unsigned char packed[2];
};

// Levels of the engine's grey scale (0 to TT_PIXMAP_TOP_LEVEL, OR-ed levels
// beyond it) become set pixels from half the top level up.
TEST(GreyToMono, SetsPixelsFromHalfTheTopLevelInPlace) {
  static_assert(TT_PIXMAP_TOP_LEVEL == 4);
  const GreyRowCase rows[] = {
      {{0, 1, 2, 3, 4, 6, 0, 0, 5, 0, 0, 2}, {0x3C, 0x90}},
      {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {0xFF, 0xF0}},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0x00, 0x00}},
  };
  constexpr int kRows = 3;
  unsigned char buffer[kRows * 12];
  for (int row = 0; row < kRows; ++row) {
    std::copy(rows[row].levels, rows[row].levels + 12, buffer + row * 12);
  }
  TT_Raster_Map map{kRows, 12, 12, TT_Flow_Down, buffer, kRows * 12};
  pelu::grey_to_mono(&map);

  EXPECT_EQ(map.cols, 2);
  EXPECT_EQ(map.size, kRows * 2);
  EXPECT_EQ(map.width, 12);
  for (int row = 0; row < kRows; ++row) {
    EXPECT_EQ(buffer[row * 2], rows[row].packed[0]) << "row " << row;
    EXPECT_EQ(buffer[row * 2 + 1], rows[row].packed[1]) << "row " << row;
  }
}

}  // namespace
}  // namespace textout_test
