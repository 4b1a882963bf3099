// Drawing through the layer: the same pixels as FreeType 2's own rendering,
// clipping at any offset, OR and overwrite semantics, glyph identity.
#include "engine_fixture.h"
#include "row_name.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace pelu::test {
namespace {

// A write that strays further than 64 bytes from the buffer goes unseen. For a map 20 pixels wide
// that is 21 rows at one bit per pixel but only 3 rows in grey.
constexpr int kGuardBytes = 64;
constexpr unsigned char kGuardValue = 0xA5;

// A raster map whose buffer sits between two guard zones.
class GuardedMap {
 public:
  // A 1-bit row is rounded up to whole bytes, so 20 pixels take 3 bytes, while a grey row takes
  // one byte per pixel. `map_.bitmap` points into this object's own `storage_`, so the vector must
  // not be resized after construction and the map is passed around by reference.
  GuardedMap(int width, int rows, bool grey, unsigned char fill = 0)
      : grey_(grey) {
    map_.width = width;
    map_.rows = rows;
    map_.cols = grey ? width : (width + 7) / 8;
    map_.flow = TT_Flow_Down;
    map_.size = static_cast<long>(map_.cols) * rows;
    storage_.assign(map_.size + 2 * kGuardBytes, kGuardValue);
    // The whole storage starts as guard bytes and the middle is then overwritten, which leaves
    // exactly kGuardBytes of guard on each side, even for a map of size zero.
    std::fill(storage_.begin() + kGuardBytes,
              storage_.begin() + kGuardBytes + map_.size, fill);
    map_.bitmap = storage_.data() + kGuardBytes;
  }

  // Callers may alter the map through this pointer, for example to narrow `cols`. `size` has to
  // stay as built, because guards_intact() finds the rear guard with it.
  TT_Raster_Map *map() { return &map_; }
  const unsigned char *bytes() const { return map_.bitmap; }
  long size() const { return map_.size; }
  int cols() const { return map_.cols; }

  // Compares both zones byte by byte; a stray write that happens to store the guard value itself
  // is not noticed.
  bool guards_intact() const {
    for (int i = 0; i < kGuardBytes; ++i) {
      if (storage_[i] != kGuardValue ||
          storage_[kGuardBytes + map_.size + i] != kGuardValue) {
        return false;
      }
    }
    return true;
  }

  // Pixel value at column x, row y counted from the top.
  int pixel(int x, int y) const {
    // Rows are stored top first, `cols` bytes apart. Nothing is range checked, so x and y must lie
    // inside the map.
    const unsigned char *row = map_.bitmap + static_cast<long>(y) * map_.cols;
    // The leftmost pixel of a byte is its highest bit: x = 10 is in byte 1, shifted right by 5.
    // Grey maps return the stored level, 1-bit maps 0 or 1, and tests add up the latter as counts.
    return grey_ ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
  }

  // Stops at `width`, so padding bits at the end of a 1-bit row are not counted; in grey any
  // non-zero level counts as one pixel.
  int set_pixels() const {
    int count = 0;
    for (int y = 0; y < map_.rows; ++y) {
      for (int x = 0; x < map_.width; ++x) count += pixel(x, y) != 0;
    }
    return count;
  }

 private:
  bool grey_;
  TT_Raster_Map map_{};
  std::vector<unsigned char> storage_;
};

// x and y are in 1/64 pixel, measured from the map's bottom-left corner. `grey` must agree with
// how the map was built, since the map itself carries no format.
int draw(TT_Glyph glyph, GuardedMap &map, bool grey, long x, long y) {
  return grey ? TT_Get_Glyph_Pixmap(glyph, map.map(), x, y)
              : TT_Get_Glyph_Bitmap(glyph, map.map(), x, y);
}

// Scales 0..255 to 0..TT_PIXMAP_TOP_LEVEL, rounding to nearest by adding half of 255 before the
// division. Coverage 0 gives 0 and 255 gives exactly the top level; the product is computed as int
// and cannot wrap in a char.
unsigned char level_of(unsigned char coverage) {
  return static_cast<unsigned char>((coverage * TT_PIXMAP_TOP_LEVEL + 127) /
                                    255);
}

// FreeType 2 alone, set up as the layer sets it up: each glyph loaded and
// rendered by FT_Render_Glyph and its bitmap put at the pen.
class FreetypeLine {
 public:
  FreetypeLine(const char *path, long points, bool hinted, bool grey)
      : hinted_(hinted), grey_(grey) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    // The interpreter version is set before the face is opened, so that all hinting for this face
    // runs under it. Another version could move hinted points and make pixels differ.
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    EXPECT_EQ(
        FT_Property_Set(library_, "truetype", "interpreter-version", &version),
        0);
    EXPECT_EQ(FT_New_Face(library_, path, 0, &face_), 0);
    EXPECT_EQ(FT_Set_Char_Size(face_, points, points, kDpi, kDpi), 0);
  }
  // The face goes first: FT_Done_FreeType destroys the faces the library still owns, so releasing
  // the face afterwards would touch freed memory.
  ~FreetypeLine() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }

  // `baseline` counts rows up from the map's bottom, while the bitmap is copied from the top down.
  // Returns void because the ASSERT macros leave the function with a plain return.
  void draw_glyph(FT_UInt index, GuardedMap &map, int rows, int pen_x,
                  int baseline) {
    // Hinting uses the font's own instructions for a 1-bit target even when the result is rendered
    // in grey; the render mode is chosen separately below. Embedded bitmaps are refused so that
    // the outline is what gets compared.
    const FT_Int32 flags =
        hinted_ ? FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT | FT_LOAD_NO_BITMAP
                : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    ASSERT_EQ(FT_Load_Glyph(face_, index, flags), 0);
    ASSERT_EQ(FT_Render_Glyph(face_->glyph, grey_ ? FT_RENDER_MODE_NORMAL
                                                  : FT_RENDER_MODE_MONO),
              0);
    const FT_Bitmap &bitmap = face_->glyph->bitmap;
    // `bitmap_top` is the height of the top bitmap row above the baseline. With 128 rows, a
    // baseline of 48 and a `bitmap_top` of 23, copying starts at row 57 from the top.
    const int top = rows - baseline - face_->glyph->bitmap_top;
    const int left = pen_x + face_->glyph->bitmap_left;
    for (unsigned int r = 0; r < bitmap.rows; ++r) {
      const unsigned char *row = bitmap.buffer + r * bitmap.pitch;
      for (unsigned int c = 0; c < bitmap.width; ++c) {
        put(map, left + static_cast<int>(c), top + static_cast<int>(r), row, c);
      }
    }
  }

 private:
  // Does no clipping, so the caller has to leave enough margin for the whole glyph bitmap to lie
  // inside the map.
  void put(GuardedMap &map, int x, int y, const unsigned char *row,
           unsigned int c) {
    unsigned char *target =
        map.map()->bitmap + static_cast<long>(y) * map.cols();
    if (grey_) {
      // Uncovered pixels are skipped, so the empty part of one glyph's box does not erase its
      // neighbour. Any non-zero coverage replaces what was there, whereas the 1-bit branch below
      // ORs its pixel in.
      if (row[c] != 0) target[x] = level_of(row[c]);
    } else if ((row[c / 8] >> (7 - c % 8)) & 1) {
      target[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
  }

  bool hinted_;
  bool grey_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// `points` is in 1/64 point, so 24 * 64 means 24 points. `hinted` picks the load flags and `grey`
// the kind of map on both sides of the comparison.
struct LineCase {
  const char *name;
  std::string path;
  const char *text;
  long points;
  bool hinted;
  bool grey;
};

class LineMatchesFreetypeTest : public EngineTest,
                                public ::testing::WithParamInterface<LineCase> {
};

// The line is drawn glyph after glyph on one baseline with a margin that
// keeps every glyph inside the map, pens advancing by whole pixels.
TEST_P(LineMatchesFreetypeTest, PixelForPixel) {
  const LineCase &row = GetParam();
  OpenSized(row.path, row.points);
  const int flags = row.hinted ? kHinted : kScaled;
  std::vector<TT_Glyph> line;
  std::vector<unsigned short> indices;
  int width = 0;
  // First pass: loads a separate glyph for each character and adds up the advances, because the
  // map's width must be known before anything is drawn. The cast keeps a character above 127 from
  // turning into a huge code.
  for (const char *c = row.text; *c != '\0'; ++c) {
    indices.push_back(UnicodeIndex(static_cast<unsigned char>(*c)));
    line.push_back(Loaded(indices.back(), flags));
    TT_Glyph_Metrics metrics{};
    EXPECT_EQ(TT_Get_Glyph_Metrics(line.back(), &metrics), TT_Err_Ok);
    // The fraction of the advance is dropped here exactly as in the drawing loop, so the last pen
    // position ends one margin short of the map's right edge.
    width += static_cast<int>(metrics.advance / 64);
  }
  TT_Instance_Metrics size{};
  ASSERT_EQ(TT_Get_Instance_Metrics(instance_, &size), TT_Err_Ok);
  // At 32 pixels per em the margin is 32, the map has 128 rows and the baseline lies 48 rows above
  // the bottom, leaving 80 rows above it.
  const int margin = size.y_ppem;
  const int rows = 2 * size.y_ppem + 2 * margin;
  const int baseline = margin + size.y_ppem / 2;
  width += 2 * margin;
  GuardedMap ours(width, rows, row.grey), theirs(width, rows, row.grey);
  FreetypeLine reference(row.path.c_str(), row.points, row.hinted, row.grey);
  int pen = margin;
  for (size_t i = 0; i < line.size(); ++i) {
    // The layer takes the pen in 1/64 pixel from the bottom-left corner, the reference takes whole
    // pixels; both get the same pen and baseline.
    ASSERT_EQ(draw(line[i], ours, row.grey, pen * 64L, baseline * 64L),
              TT_Err_Ok);
    reference.draw_glyph(indices[i], theirs, rows, pen, baseline);
    TT_Glyph_Metrics metrics{};
    EXPECT_EQ(TT_Get_Glyph_Metrics(line[i], &metrics), TT_Err_Ok);
    pen += static_cast<int>(metrics.advance / 64);
  }
  int differing = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x)
      differing += ours.pixel(x, y) != theirs.pixel(x, y);
  }
  std::printf("%s: %d differing pixels of %d set\n", row.name, differing,
              theirs.set_pixels());
  RecordProperty("differing_pixels", differing);
  // Two empty maps would also agree, so the reference must have drawn something for the comparison
  // to count.
  EXPECT_GT(theirs.set_pixels(), 0);
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(ours.guards_intact());
}

// DejaVu Sans runs through all four pairings of hinted or unhinted with 1-bit or grey, so a
// mismatch can be traced to hinting or to rendering.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineMatchesFreetypeTest,
    ::testing::Values(LineCase{"dejavu_hinted", dejavu_sans(), "Hello, World",
                               24 * 64, true, false},
                      LineCase{"dejavu_unhinted", dejavu_sans(), "Hello, World",
                               24 * 64, false, false},
                      LineCase{"dejavu_small_hinted", dejavu_sans(),
                               "Hello, World", 7 * 64, true, false},
                      LineCase{"dejavu_grey_hinted", dejavu_sans(),
                               "Hello, World", 24 * 64, true, true},
                      LineCase{"dejavu_grey_unhinted", dejavu_sans(),
                               "Hello, World", 24 * 64, false, true},
                      LineCase{"cff_hinted", fixture_font("cff_3_1.otf"),
                               "Hello, World", 24 * 64, true, false},
                      LineCase{"fixture_unhinted", fixture_font("cmap_3_1.ttf"),
                               "Hello, World", 24 * 64, false, false}),
    pelu::test::row_name);

struct CutCase {
  const char *name;
  std::string path;
  bool hinted;
};

class CutGlyphTest : public EngineTest,
                     public ::testing::WithParamInterface<CutCase> {};

// FreeType 2 drawing the glyph's outline straight into the map, as the
// layer draws a glyph without its kept bitmap: given the part of the map
// around the glyph's box with a pixel of margin (from the byte that holds
// the margin's left column) that lies within the map.
class FreetypeIntoMap {
 public:
  // Opens the face without a size: size() has to be called before the first load(), and load()
  // before draw().
  FreetypeIntoMap(const char *path, bool hinted) : hinted_(hinted) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    EXPECT_EQ(
        FT_Property_Set(library_, "truetype", "interpreter-version", &version),
        0);
    EXPECT_EQ(FT_New_Face(library_, path, 0, &face_), 0);
  }
  ~FreetypeIntoMap() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // The destructor releases both handles, so a copy would release them a second time.
  FreetypeIntoMap(const FreetypeIntoMap &) = delete;
  FreetypeIntoMap &operator=(const FreetypeIntoMap &) = delete;

  void size(long points) {
    ASSERT_EQ(FT_Set_Char_Size(face_, points, points, kDpi, kDpi), 0);
  }

  // Fills the face's single glyph slot, replacing the previous glyph. draw() works on whatever was
  // loaded last and may be called repeatedly for it.
  void load(FT_UInt index) {
    const FT_Int32 flags =
        hinted_ ? FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT | FT_LOAD_NO_BITMAP
                : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
    ASSERT_EQ(FT_Load_Glyph(face_, index, flags), 0);
  }

  // Origin at whole pixels (x, y) from the map's bottom-left pixel.
  void draw(GuardedMap &map, long x, long y) {
    FT_Outline &outline = face_->glyph->outline;
    FT_BBox box;
    // The control box also encloses off-curve points, so it may be larger than the ink but never
    // cuts it.
    FT_Outline_Get_CBox(&outline, &box);
    const TT_Raster_Map &whole = *map.map();
    // Leaves when the box lies wholly beyond one edge. A box that just touches an edge covers no
    // pixel inside, hence the inclusive comparisons.
    if (x * kPx + box.xMax <= 0 || y * kPx + box.yMax <= 0 ||
        x * kPx + box.xMin >= whole.width * kPx ||
        y * kPx + box.yMin >= whole.rows * kPx) {
      return;
    }
    // The shift rounds down for negative values too, and the mask moves the column back to a byte
    // boundary so that a buffer pointer can address it. With x = 13 and xMin = 100 this is 13 + 1
    // - 1 = 13, masked to 8.
    const long left = std::max(0L, x + (box.xMin >> 6) - 1) & ~7L;
    // Adding 63 rounds a positive edge up to a whole pixel. For a negative one the division
    // truncates toward zero, which at worst leaves one column more than needed.
    const long right =
        std::min<long>(whole.width, x + (box.xMax + 63) / 64 + 1);
    const long bottom = std::max(0L, y + (box.yMin >> 6) - 1);
    const long top = std::min<long>(whole.rows, y + (box.yMax + 63) / 64 + 1);
    if (right <= left || top <= bottom) return;
    FT_Bitmap target{};
    target.rows = static_cast<unsigned int>(top - bottom);
    target.width = static_cast<unsigned int>(right - left);
    // The pitch stays that of the whole map, so the rasteriser steps from row to row of the map
    // while seeing only the cut-out part.
    target.pitch = whole.cols;
    // `top` counts from the bottom but memory starts at the top row. With 24 rows, top = 20, 5
    // bytes per row and left = 8, the part begins at byte 4 * 5 + 1 = 21.
    target.buffer = whole.bitmap + (whole.rows - top) * whole.cols + left / 8;
    target.num_grays = 2;
    target.pixel_mode = FT_PIXEL_MODE_MONO;
    // Positions are now relative to the cut-out part: with x = 13 and left = 8 the outline moves
    // right by 5 pixels, or 320 units.
    const FT_Pos dx = (x - left) * kPx, dy = (y - bottom) * kPx;
    FT_Outline_Translate(&outline, dx, dy);
    EXPECT_EQ(FT_Outline_Get_Bitmap(library_, &outline, &target), 0);
    // Moves the outline back, since the same loaded glyph is drawn again at other columns and
    // baselines.
    FT_Outline_Translate(&outline, -dx, -dy);
  }

 private:
  static constexpr long kPx = 64;
  bool hinted_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Every printable ASCII glyph at many sizes, on baselines that cut it at
// the map's bottom (descenders, the margin row) or its top or not at all,
// each drawn at three columns: the first drawing makes the cached bitmap,
// the second is drawn from it a word at a time, the last reaches the end of
// the map's rows (or beyond it).
TEST_P(CutGlyphTest, SamePixelsAsFreetypeIntoTheMap) {
  const CutCase &row = GetParam();
  OpenSized(row.path);
  FreetypeIntoMap reference(row.path.c_str(), row.hinted);
  // One glyph record serves every size and code, so a bitmap kept from an earlier load would show
  // up as a mismatch.
  TT_Glyph glyph = nullptr;
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  int compared = 0;
  for (long ppem :
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 20, 24, 29, 36, 48, 72, 96}) {
    // Inverts pixels = points * dpi / 72. At 96 dpi, 5 pixels per em become 240, which is 3.75
    // points.
    const long points = ppem * 64 * 72 / kDpi;
    ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, points, points), TT_Err_Ok);
    reference.size(points);
    const int width = static_cast<int>(6 * ppem + 4);
    // The map is only one em high, so tall glyphs and raised baselines run into its top edge.
    const int rows = static_cast<int>(ppem);
    for (unsigned int code = 33; code <= 126; ++code) {
      const unsigned short index = UnicodeIndex(code);
      ASSERT_EQ(TT_Load_Glyph(instance_, glyph, index,
                              row.hinted ? kHinted : kScaled),
                TT_Err_Ok);
      reference.load(index);
      TT_Glyph_Metrics metrics{};
      ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
      // Below 16 pixels per em the last value repeats one of the first four, for example 12 / 4 =
      // 3.
      for (long baseline : {0L, 1L, 2L, 3L, ppem / 4}) {
        // The pixel of margin counts as part of the glyph: one standing exactly on baseline 0
        // needs row -1 and is therefore cut.
        const bool cut = baseline + (metrics.bbox.yMin >> 6) - 1 < 0 ||
                         baseline + (metrics.bbox.yMax + 63) / 64 + 1 > rows;
        // Over pixels already in the map, a cut glyph is drawn straight
        // into it, whatever bitmap it keeps.
        for (unsigned char fill : {0x00, 0x81}) {
          // An uncut glyph may be ORed in from its kept bitmap, so over existing pixels only cut
          // glyphs are compared with an outline rasterised straight into the map.
          if (fill != 0 && !cut) continue;
          GuardedMap ours(width, rows, false, fill);
          GuardedMap theirs(width, rows, false, fill);
          // At 5 pixels per em the columns are 5, 18 and 30 in a map 34 wide, each at a different
          // bit position within its byte. The last origin always leaves ppem - 1 columns to the
          // right edge.
          for (long x : {ppem, 3 * ppem + 3, 5 * ppem + 5}) {
            ASSERT_EQ(
                TT_Get_Glyph_Bitmap(glyph, ours.map(), x * 64, baseline * 64),
                TT_Err_Ok);
            reference.draw(theirs, x, baseline);
          }
          // Whole bytes are compared, so a stray bit in the padding after the last column fails as
          // well: a row of 34 pixels has 6 such bits.
          for (long i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours.bytes()[i], theirs.bytes()[i])
                << "code " << code << " at " << ppem << " ppem, baseline "
                << baseline << ", fill " << int{fill} << ", byte " << i;
          }
          ASSERT_TRUE(ours.guards_intact());
          // Counts maps that hold any pixel, the fill included, so that a run in which nothing was
          // ever drawn cannot pass.
          compared += theirs.set_pixels() > 0;
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CutGlyphTest,
    ::testing::Values(
        CutCase{"dejavu_sans_hinted", dejavu_sans(), true},
        CutCase{"dejavu_sans_unhinted", dejavu_sans(), false},
        CutCase{"dejavu_serif_hinted", PELU_DEJAVU_SERIF, true},
        CutCase{"dejavu_serif_unhinted", PELU_DEJAVU_SERIF, false},
        CutCase{"cff_hinted", fixture_font("cff_3_1.otf"), true},
        CutCase{"fixture_unhinted", fixture_font("cmap_3_1.ttf"), false}),
    pelu::test::row_name);

struct OffsetCase {
  const char *name;
  long x;
  long y;
};

class ClippingTest
    : public EngineTest,
      public ::testing::WithParamInterface<std::tuple<OffsetCase, bool>> {};

// Whatever the offset, the layer writes inside the map only.
TEST_P(ClippingTest, WritesNothingOutsideTheMap) {
  const auto &[offset, grey] = GetParam();
  OpenSized(dejavu_sans());
  TT_Glyph glyph = Loaded(UnicodeIndex('W'), kHinted);
  // The width of 20 is no multiple of 8, so the last byte of a 1-bit row is only half used.
  GuardedMap map(20, 12, grey);
  // An offset that puts the glyph entirely outside is still a success, not an error.
  EXPECT_EQ(draw(glyph, map, grey, offset.x, offset.y), TT_Err_Ok);
  EXPECT_TRUE(map.guards_intact());
}

constexpr long kPx = 64;

// The extreme values would overflow if the glyph's box were simply added to them. The rows with
// one extreme axis keep the other in range, so a rejection on that other axis cannot hide a
// mistake. 1L << 40 is 2^34 pixels, beyond a 32-bit int, and needs a 64-bit long.
INSTANTIATE_TEST_SUITE_P(
    Offsets, ClippingTest,
    ::testing::Combine(
        ::testing::Values(OffsetCase{"left_edge", -10 * kPx, 2 * kPx},
                          OffsetCase{"bottom_edge", 2 * kPx, -10 * kPx},
                          OffsetCase{"top_right", 15 * kPx, 8 * kPx},
                          OffsetCase{"far_negative", -100 * kPx, -100 * kPx},
                          OffsetCase{"beyond_16_bit_spans", 40000 * kPx,
                                     -40000 * kPx},
                          OffsetCase{"beyond_int", 1L << 40, 1L << 40},
                          OffsetCase{"long_max", LONG_MAX, LONG_MAX},
                          OffsetCase{"long_min", LONG_MIN, LONG_MIN},
                          OffsetCase{"long_max_x_only", LONG_MAX, 2 * kPx},
                          OffsetCase{"long_min_y_only", 2 * kPx, LONG_MIN}),
        ::testing::Bool()),
    [](const auto &info) {
      // Parameterised test names must be unique, so the grey flag is appended to the offset's
      // name.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_grey" : "_mono");
    });

// A glyph pushed one byte column (8 pixels) off the left and 6 rows below
// the bottom shows exactly the part that a larger map shows in the same
// place.
TEST_F(EngineTest, PartlyOutsideGlyphIsCutNotMoved) {
  OpenSized(dejavu_sans());
  TT_Glyph glyph = Loaded(UnicodeIndex('W'), kHinted);
  GuardedMap cut(24, 30, false), whole(32, 40, false);
  // Origin 36 rows below the top in both; 8 columns further left in `cut`.
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, cut.map(), -8 * kPx, -6 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, whole.map(), 0, 4 * kPx), TT_Err_Ok);
  int cut_away = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 32; ++x) {
      // These columns and rows exist only in `whole`. Elsewhere the row numbers agree, since both
      // maps place the origin 36 rows below the top, and the columns differ by 8.
      if (x < 8 || y >= 30) {
        cut_away += whole.pixel(x, y);
      } else {
        ASSERT_EQ(cut.pixel(x - 8, y), whole.pixel(x, y)) << x << "," << y;
      }
    }
  }
  // Both counts are needed: ink must really fall outside the smaller map, and some must remain
  // inside it.
  EXPECT_GT(cut_away, 0);
  EXPECT_GT(cut.set_pixels(), 0);
  EXPECT_TRUE(cut.guards_intact());
}

// FreeType 2's grey spans hold 16-bit columns; a glyph far right in a wide
// map must still land where it is asked.
TEST_F(EngineTest, GreyGlyphLandsBeyondSixteenBitColumns) {
  OpenSized(dejavu_sans());
  TT_Glyph glyph = Loaded(UnicodeIndex('W'), kHinted);
  // Above 32767, the largest signed 16-bit column.
  constexpr int kFar = 40000;
  GuardedMap wide(kFar + 40, 32, true), small(40, 32, true);
  ASSERT_EQ(TT_Get_Glyph_Pixmap(glyph, wide.map(), kFar * kPx, 6 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Pixmap(glyph, small.map(), 0, 6 * kPx), TT_Err_Ok);
  EXPECT_GT(small.set_pixels(), 0);
  // Equal totals together with the equal window below mean that no pixel landed elsewhere in the
  // wide map.
  EXPECT_EQ(wide.set_pixels(), small.set_pixels());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(wide.pixel(kFar + x, y), small.pixel(x, y)) << x << "," << y;
    }
  }
}

// fuzz/regressions/font/hangs-rasteriser.ttf: drawn across column 32768
// of the map, its glyph 27 (which reaches below the map here, so it is not
// drawn from its cached bitmap) kept FreeType 2's 1-bit rasteriser busy for
// minutes. It must come back with the pixels it has in a small map.
TEST_F(EngineTest, BitmapGlyphAcrossColumn32768IsDrawnAsInASmallMap) {
  OpenSized(std::string(PELU_FUZZ_REGRESSIONS) + "/font/hangs-rasteriser.ttf");
  // Width and height differ, 23 and 14 points, so the glyph is scaled unevenly.
  ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, 23 * 64, 14 * 64), TT_Err_Ok);
  TT_Glyph glyph = Loaded(27, kHinted);
  // The origin sits on the last column before 32768, so ink to its right crosses that column.
  // kNear leaves 3 columns on the left in the small map for ink left of the origin.
  constexpr int kColumn = 32767, kNear = 3, kRows = 23;
  GuardedMap wide(kColumn + 3000, kRows, false), small(40, kRows, false);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, wide.map(), kColumn * kPx, 5 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, small.map(), kNear * kPx, 5 * kPx),
            TT_Err_Ok);
  EXPECT_GT(small.set_pixels(), 0);
  EXPECT_EQ(wide.set_pixels(), small.set_pixels());
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Column 3 of the small map corresponds to 32767 in the wide one. The two have different bit
      // positions within a byte, so pixels are compared and not bytes.
      ASSERT_EQ(wide.pixel(kColumn - kNear + x, y), small.pixel(x, y))
          << x << "," << y;
    }
  }
  EXPECT_TRUE(wide.guards_intact());
}

TEST_F(EngineTest, BitmapOrsIntoWhatTheMapHolds) {
  OpenSized(dejavu_sans());
  TT_Glyph glyph = Loaded(UnicodeIndex('O'), kHinted);
  // Sets the first and last pixel of every byte; if drawing overwrote whole bytes, these bits
  // would be lost wherever the glyph has none.
  constexpr unsigned char kPattern = 0x81;
  GuardedMap clean(40, 32, false), patterned(40, 32, false, kPattern);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, clean.map(), 4 * kPx, 6 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, patterned.map(), 4 * kPx, 6 * kPx),
            TT_Err_Ok);
  for (long i = 0; i < clean.size(); ++i) {
    ASSERT_EQ(patterned.bytes()[i], clean.bytes()[i] | kPattern) << i;
  }
}

// A glyph loaded again, here at a larger size, is drawn as it is now and
// not as an earlier drawing of it looked.
TEST_F(EngineTest, ReloadedGlyphIsDrawnAsLoadedLast) {
  OpenSized(dejavu_sans());
  const unsigned short index = UnicodeIndex('W');
  TT_Glyph glyph = Loaded(index, kHinted);
  GuardedMap before(64, 64, false), after(64, 64, false), fresh(64, 64, false);
  // This drawing has to come before the reload, because it gives the glyph a bitmap that could
  // wrongly be used again.
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, before.map(), 4 * kPx, 8 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, 2 * kPoints18, 2 * kPoints18),
            TT_Err_Ok);
  ASSERT_EQ(TT_Load_Glyph(instance_, glyph, index, kHinted), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, after.map(), 4 * kPx, 8 * kPx),
            TT_Err_Ok);
  // A second glyph record, loaded at the new size and never drawn before, supplies the expected
  // pixels.
  ASSERT_EQ(TT_Get_Glyph_Bitmap(Loaded(index, kHinted), fresh.map(), 4 * kPx,
                                8 * kPx),
            TT_Err_Ok);
  // Shows that the new size took effect; otherwise an outdated bitmap would look right.
  EXPECT_GT(after.set_pixels(), before.set_pixels());
  for (long i = 0; i < fresh.size(); ++i) {
    ASSERT_EQ(after.bytes()[i], fresh.bytes()[i]) << i;
  }
}

// Records released and made again (a face's first instance shares the
// face's own size, glyph records are kept for reuse) start afresh.
TEST_F(EngineTest, RecordsMadeAgainStartAfresh) {
  OpenSized(dejavu_sans());
  TT_Instance large = nullptr;
  // The second instance is made while the first still exists, and outlives it, so the two sizes
  // can be checked for mixing at the end.
  ASSERT_EQ(TT_New_Instance(face_, &large), TT_Err_Ok);
  ASSERT_EQ(TT_Set_Instance_CharSizes(large, 2 * kPoints18, 2 * kPoints18),
            TT_Err_Ok);
  ASSERT_EQ(TT_Done_Instance(instance_), TT_Err_Ok);
  // The new handle goes back into `instance_`, from which the later loads draw their size.
  ASSERT_EQ(TT_New_Instance(face_, &instance_), TT_Err_Ok);
  ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, kPoints18, kPoints18),
            TT_Err_Ok);
  const unsigned short w = UnicodeIndex('W'), o = UnicodeIndex('O');
  GuardedMap scratch(96, 96, false), reused(64, 64, false),
      fresh(64, 64, false);
  TT_Glyph glyph = nullptr;
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  ASSERT_EQ(TT_Load_Glyph(large, glyph, w, kHinted), TT_Err_Ok);
  // Drawing the large W before releasing the glyph leaves the record with a bitmap that must not
  // reappear when the record is handed out again.
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, scratch.map(), 4 * kPx, 16 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(TT_Done_Glyph(glyph), TT_Err_Ok);
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  ASSERT_EQ(TT_Load_Glyph(instance_, glyph, o, kHinted), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, reused.map(), 4 * kPx, 8 * kPx),
            TT_Err_Ok);
  ASSERT_EQ(
      TT_Get_Glyph_Bitmap(Loaded(o, kHinted), fresh.map(), 4 * kPx, 8 * kPx),
      TT_Err_Ok);
  EXPECT_GT(fresh.set_pixels(), 0);
  for (long i = 0; i < fresh.size(); ++i) {
    ASSERT_EQ(reused.bytes()[i], fresh.bytes()[i]) << i;
  }
  // Each instance must keep its own size: sizing the remade one to 24 pixels per em must not
  // disturb the 48 of `large`.
  TT_Instance_Metrics metrics{};
  ASSERT_EQ(TT_Get_Instance_Metrics(instance_, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.y_ppem, 24);
  ASSERT_EQ(TT_Get_Instance_Metrics(large, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.y_ppem, 48);
}

TEST_F(EngineTest, PixmapOverwritesCoveredPixelsWithLevelsUpToTheTop) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  // 34 is a glyph index, not a character code.
  TT_Glyph glyph = Loaded(34, kScaled);
  constexpr unsigned char kOld = 0xEE;
  GuardedMap clean(24, 24, true), old(24, 24, true, kOld);
  ASSERT_EQ(TT_Get_Glyph_Pixmap(glyph, clean.map(), 0, 2 * kPx), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Pixmap(glyph, old.map(), 0, 2 * kPx), TT_Err_Ok);
  int top_level = 0;
  for (long i = 0; i < clean.size(); ++i) {
    ASSERT_LE(clean.bytes()[i], TT_PIXMAP_TOP_LEVEL) << i;
    top_level += clean.bytes()[i] == TT_PIXMAP_TOP_LEVEL;
    // A pixel counts as covered if it has a level in the clean map or if its old value changed.
    // The second test catches one that was written with level 0. Covered pixels must be equal in
    // both maps, which fails if levels are blended with the old value.
    const bool covered = clean.bytes()[i] != 0 || old.bytes()[i] != kOld;
    if (covered) {
      ASSERT_EQ(old.bytes()[i], clean.bytes()[i]) << i;
    }
  }
  EXPECT_GT(top_level, 0);
}

TEST_F(EngineTest, BadMapsAreRefusedAndEmptyOnesLeftAlone) {
  OpenSized(dejavu_sans());
  TT_Glyph glyph = Loaded(UnicodeIndex('W'), kHinted);
  EXPECT_EQ(TT_Get_Glyph_Bitmap(glyph, nullptr, 0, 0), TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Get_Glyph_Pixmap(glyph, nullptr, 0, 0), TT_Err_Invalid_Argument);
  // Consistent apart from the null buffer: 10 rows of 2 bytes for 16 pixels, 20 bytes in all.
  TT_Raster_Map no_buffer{10, 2, 16, TT_Flow_Down, nullptr, 20};
  EXPECT_EQ(TT_Get_Glyph_Bitmap(glyph, &no_buffer, 0, 0),
            TT_Err_Invalid_Argument);
  GuardedMap narrow(16, 8, false);
  narrow.map()->cols = 1;  // 8 pixels of room for 16
  EXPECT_EQ(TT_Get_Glyph_Bitmap(glyph, narrow.map(), 0, 0),
            TT_Err_Invalid_Argument);
  GuardedMap grey_too_narrow(16, 8, true);
  // 8 bytes would do for 16 pixels at one bit each, but a grey row needs 16.
  grey_too_narrow.map()->cols = 8;
  EXPECT_EQ(TT_Get_Glyph_Pixmap(glyph, grey_too_narrow.map(), 0, 0),
            TT_Err_Invalid_Argument);
  // With no pixels to write, a null buffer is accepted and the call succeeds.
  TT_Raster_Map empty{0, 0, 0, TT_Flow_Down, nullptr, 0};
  EXPECT_EQ(TT_Get_Glyph_Bitmap(glyph, &empty, 0, 0), TT_Err_Ok);
  EXPECT_EQ(TT_Get_Glyph_Pixmap(glyph, &empty, 0, 0), TT_Err_Ok);
  // `narrow` is still too narrow here, so the error code also shows that the glyph handle is
  // checked before the map.
  EXPECT_EQ(TT_Get_Glyph_Bitmap(nullptr, narrow.map(), 0, 0),
            TT_Err_Invalid_Handle);
  EXPECT_TRUE(narrow.guards_intact());
}

// Reads a fixture glyph back from its bars: at 64 pixels per em a bar is
// 3 pixels wide on a 4-pixel pitch from x = 2, tall bars 50 pixels high.
int decode_bars(const GuardedMap &map, int baseline_row_from_top) {
  // Half the height of a tall bar, so a row in which a tall bar has ink and a short one is
  // expected to have none.
  const int sample_row = baseline_row_from_top - 25;
  int index = 0;
  for (int bar = 0; bar < 7; ++bar) {
    // The first bar is the highest bit, and each is sampled in its middle column: 3, 7, 11 and so
    // on up to 27. Index 34 is 0100010 in binary, so ink at columns 7 and 23 reads back as 34.
    index = index << 1 | map.pixel(2 + 4 * bar + 1, sample_row);
  }
  return index;
}

struct IdentityCase {
  const char *name;
  const char *font;
  int charmap;  // -1: no map, index = code - 31
};

class FixtureIdentityTest : public EngineTest,
                            public ::testing::WithParamInterface<IdentityCase> {
};

TEST_P(FixtureIdentityTest, EveryCodeDrawsTheGlyphOfCodeMinus31) {
  const IdentityCase &row = GetParam();
  OpenSized(fixture_font(row.font), 48 * 64);  // 64 pixels per em
  TT_CharMap charmap = nullptr;
  if (row.charmap >= 0) {
    ASSERT_EQ(TT_Get_CharMap(face_, static_cast<unsigned short>(row.charmap),
                             &charmap),
              TT_Err_Ok);
  }
  TT_Glyph glyph = nullptr;
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  for (unsigned int code = 33; code <= 126; ++code) {
    // Without a charmap the index is computed directly, so codes 33 to 126 give glyphs 2 to 95,
    // which fit the seven bars.
    const unsigned short index = charmap
                                     ? TT_Char_Index(charmap, code)
                                     : static_cast<unsigned short>(code - 31);
    ASSERT_EQ(TT_Load_Glyph(instance_, glyph, index, kHinted), TT_Err_Ok);
    // The bars end at column 28, and with the baseline 4 rows above the bottom the 50-pixel bars
    // fit below the top edge.
    GuardedMap map(40, 64, false);
    ASSERT_EQ(TT_Get_Glyph_Bitmap(glyph, map.map(), 0, 4 * kPx), TT_Err_Ok);
    // A wrong glyph does not stop the loop, so one run reports each code that maps wrongly.
    EXPECT_EQ(decode_bars(map, 64 - 4), static_cast<int>(code - 31))
        << "code " << code;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureIdentityTest,
    ::testing::Values(
        IdentityCase{"cmap_3_1", "cmap_3_1.ttf", 0},
        IdentityCase{"cmap_1_0_then_3_1", "cmap_1_0_then_3_1.ttf", 1},
        IdentityCase{"cmap_0_0_then_3_1", "cmap_0_0_then_3_1.ttf", 0},
        IdentityCase{"cmap_none", "cmap_none.ttf", -1},
        IdentityCase{"cff", "cff_3_1.otf", 0}),
    pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
