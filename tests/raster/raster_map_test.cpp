// Raster map set-up, release, clearing and OR-blitting.
#include "pelu_tt.h"
#include "raster_map.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

namespace pelu::test {
namespace {

// The expected sizes in the Init table show the difference: a mono row packs 8 pixels to a byte, a
// grey row spends one byte per pixel.
constexpr PixelLayout kMono = PixelLayout::kMono;
constexpr PixelLayout kGrey = PixelLayout::kGrey;

// A map that releases its buffer at the end of the test.
struct OwnedMap {
  // Value-initialised, so the pointer is null and the counts are zero before Init_Raster_Map runs.
  TT_Raster_Map map{};
  OwnedMap(int width, int rows, PixelLayout layout = kMono) {
    Init_Raster_Map(&map, width, rows, layout);
  }
  ~OwnedMap() { Done_Raster_Map(&map); }
  // Not copyable, because a copy would hold the same bitmap pointer and both destructors would
  // release it.
  OwnedMap(const OwnedMap &) = delete;
  OwnedMap &operator=(const OwnedMap &) = delete;
};

// One request and the geometry it must produce. The width asked for and the width stored differ
// whenever the request is not a multiple of 4.
struct InitCase {
  const char *name;
  PixelLayout layout;
  int width;
  int rows;
  int expected_width;
  int expected_cols;
  long expected_size;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const InitCase &row, std::ostream *out) {
  *out << row.name;
}

class InitRasterMapTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitRasterMapTest, GivesGeometryAndBuffer) {
  const InitCase &row = GetParam();
  OwnedMap owned(row.width, row.rows, row.layout);
  const TT_Raster_Map &map = owned.map;
  EXPECT_EQ(map.width, row.expected_width);
  EXPECT_EQ(map.cols, row.expected_cols);
  EXPECT_EQ(map.rows, row.rows);
  EXPECT_EQ(map.size, row.expected_size);
  EXPECT_EQ(map.flow, TT_Flow_Down);
  // Fatal, since the lines below read through the pointer. It also holds for the rows of size 0:
  // an empty map still gets a non-null bitmap, unlike a refused one.
  ASSERT_NE(map.bitmap, nullptr);
  // The contents are checked only after clearing, so the test does not rely on Init_Raster_Map
  // handing out zeroed memory.
  Clear_Raster_Map(&owned.map);
  for (long i = 0; i < map.size; ++i) ASSERT_EQ(map.bitmap[i], 0) << i;
}

// Width rounds up to a multiple of 4, then mono cols are that width over 8, rounded up, and size
// is cols times rows. For mono 9 x 3: width 12, cols 2, size 6. For grey 5 x 2: width 8, cols 8,
// size 16.
INSTANTIATE_TEST_SUITE_P(
    Geometry, InitRasterMapTest,
    ::testing::Values(InitCase{"mono_13x10", kMono, 13, 10, 16, 2, 20},
                      InitCase{"grey_13x10", kGrey, 13, 10, 16, 16, 160},
                      InitCase{"mono_width_8", kMono, 8, 3, 8, 1, 3},
                      InitCase{"mono_width_9", kMono, 9, 3, 12, 2, 6},
                      InitCase{"mono_width_1", kMono, 1, 2, 4, 1, 2},
                      InitCase{"mono_width_4", kMono, 4, 2, 4, 1, 2},
                      InitCase{"mono_width_5", kMono, 5, 2, 8, 1, 2},
                      InitCase{"mono_width_37", kMono, 37, 1, 40, 5, 5},
                      InitCase{"grey_width_5", kGrey, 5, 2, 8, 8, 16},
                      InitCase{"width_0", kMono, 0, 22, 0, 0, 0},
                      InitCase{"rows_0", kMono, 20, 0, 20, 3, 0}),
    pelu::test::row_name);

struct RefusedCase {
  const char *name;
  PixelLayout layout;
  int width;
  int rows;
};

void PrintTo(const RefusedCase &row, std::ostream *out) {
  *out << row.name;
}

class UnservableRasterMapTest : public ::testing::TestWithParam<RefusedCase> {};

// No buffer can hold these: the map is left without one and every operation
// on it stays harmless.
TEST_P(UnservableRasterMapTest, LeavesNoBufferAndSizeZero) {
  const RefusedCase &row = GetParam();
  OwnedMap owned(row.width, row.rows, row.layout);
  EXPECT_EQ(owned.map.bitmap, nullptr);
  EXPECT_EQ(owned.map.size, 0);
  Clear_Raster_Map(&owned.map);
  OwnedMap other(8, 8);
  Clear_Raster_Map(&other.map);
  // The map without a buffer serves once as target and once as source. The second call must leave
  // the 8 cleared bytes of the other map at zero.
  Blit_Or(&owned.map, &other.map, 0, 0);
  Blit_Or(&other.map, &owned.map, 0, 0);
  for (long i = 0; i < other.map.size; ++i) ASSERT_EQ(other.map.bitmap[i], 0);
}

// Grey 100000 x 100000 needs 10^10 bytes. The mono width rounds up to 1073741824, which is
// 134217728 bytes per row, and 64 such rows also exceed INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UnservableRasterMapTest,
    ::testing::Values(RefusedCase{"grey_beyond_int", kGrey, 100000, 100000},
                      RefusedCase{"mono_beyond_int", kMono, INT_MAX / 2, 64},
                      RefusedCase{"negative_rows", kMono, 16, -1}),
    pelu::test::row_name);

TEST(DoneRasterMap, ReleasesOnceAndKeepsTheGeometry) {
  TT_Raster_Map map{};
  Init_Raster_Map(&map, 13, 10, kMono);
  Done_Raster_Map(&map);
  EXPECT_EQ(map.bitmap, nullptr);
  // A second release is allowed because the first one left the pointer null.
  Done_Raster_Map(&map);
  EXPECT_EQ(map.bitmap, nullptr);
  EXPECT_EQ(map.width, 16);
  EXPECT_EQ(map.cols, 2);
  EXPECT_EQ(map.rows, 10);
  // The size survives the release, so a null bitmap, not a zero size, marks a map whose buffer is
  // gone.
  EXPECT_EQ(map.size, 20);
  TT_Raster_Map never_set_up{};
  Done_Raster_Map(&never_set_up);
  EXPECT_EQ(never_set_up.bitmap, nullptr);
}

// A map of `cols` bytes by `rows` with the bytes given; the bytes are taken
// as they stand in either layout.
struct ByteMap {
  TT_Raster_Map map{};
  std::vector<unsigned char> bytes;
  ByteMap(int cols, int rows, unsigned char (*value)(int, int)) {
    bytes.resize(static_cast<size_t>(cols) * rows);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) bytes[r * cols + c] = value(r, c);
    }
    // The bitmap points into the vector, which owns the memory: the vector must not be resized
    // afterwards, and Done_Raster_Map is not called on this map.
    map = TT_Raster_Map{rows,         cols,
                        cols,         TT_Flow_Down,
                        bytes.data(), static_cast<long>(bytes.size())};
  }
};

// The top bit is set in each value, so no source byte is zero and a missed one shows up. Row 1,
// column 0 gives 0x80 | 11, which is 0x8B.
unsigned char distinct(int r, int c) {
  return static_cast<unsigned char>(0x80 | (r * 11 + c) % 127);
}
// A checkerboard of 0x01 and 0x00, so that a blit that overwrites instead of OR-ing loses low
// bits.
unsigned char target_base(int r, int c) {
  return static_cast<unsigned char>((r + c) % 2 ? 0x01 : 0x00);
}

struct BlitCase {
  const char *name;
  int source_cols, source_rows;
  int target_cols, target_rows;
  int x_offset, y_offset;
};

void PrintTo(const BlitCase &row, std::ostream *out) {
  *out << row.name;
}

class BlitOrTest : public ::testing::TestWithParam<BlitCase> {};

// Every source byte that lands inside the target is OR-ed there; every other
// target byte keeps its value. The expectation is built byte by byte.
TEST_P(BlitOrTest, OrsTheOverlapOnly) {
  const BlitCase &row = GetParam();
  ByteMap source(row.source_cols, row.source_rows, distinct);
  ByteMap target(row.target_cols, row.target_rows, target_base);
  std::vector<unsigned char> expected = target.bytes;
  // The counters are long long so that adding an offset of INT_MAX or INT_MIN cannot overflow.
  for (long long r = 0; r < row.source_rows; ++r) {
    for (long long c = 0; c < row.source_cols; ++c) {
      const long long tr = r + row.y_offset, tc = c + row.x_offset;
      if (tr >= 0 && tr < row.target_rows && tc >= 0 && tc < row.target_cols) {
        expected[tr * row.target_cols + tc] |=
            source.bytes[r * row.source_cols + c];
      }
    }
  }
  Blit_Or(&target.map, &source.map, row.x_offset, row.y_offset);
  EXPECT_EQ(target.bytes, expected);
}

// With x_offset -2, source columns 0 and 1 fall off and column 2 lands in target column 0. With 12
// rows at y_offset 4, only source rows 0 to 5 fit, in target rows 4 to 9.
INSTANTIATE_TEST_SUITE_P(
    Offsets, BlitOrTest,
    ::testing::Values(
        BlitCase{"inside_at_3_2", 4, 4, 10, 10, 3, 2},
        BlitCase{"left_cut_by_2", 4, 4, 10, 10, -2, 1},
        BlitCase{"top_cut_by_3", 4, 4, 10, 10, 1, -3},
        BlitCase{"at_target_cols", 4, 4, 10, 10, 10, 0},
        BlitCase{"right_cut", 4, 4, 10, 10, 8, 0},
        BlitCase{"taller_than_room", 3, 12, 10, 10, 0, 4},
        BlitCase{"below_the_target", 4, 4, 10, 10, 0, 10},
        BlitCase{"wholly_left", 4, 4, 10, 10, -4, 0},
        BlitCase{"source_cols_0", 0, 4, 10, 10, 0, 0},
        BlitCase{"larger_source", 16, 16, 10, 10, -3, -3},
        BlitCase{"int_min_offsets", 4, 4, 10, 10, INT_MIN, INT_MIN},
        BlitCase{"int_max_offsets", 4, 4, 10, 10, INT_MAX, INT_MAX}),
    pelu::test::row_name);

TEST(BlitOr, OffsetsAreByteColumnsAndRows) {
  ByteMap source(4, 4, distinct);
  ByteMap target(10, 10, [](int, int) -> unsigned char { return 0; });
  Blit_Or(&target.map, &source.map, 3, 2);
  EXPECT_EQ(target.bytes[2 * 10 + 3], source.bytes[0]);
  EXPECT_EQ(target.bytes[5 * 10 + 6], source.bytes[15]);
  // The first blit touched only rows 2 to 5, so target byte 0 is still zero and must now equal
  // source byte 2 exactly.
  Blit_Or(&target.map, &source.map, -2, 0);
  EXPECT_EQ(target.bytes[0], source.bytes[2]);
}

// Grey levels combine bitwise, neither added nor maximised.
TEST(BlitOr, GreyLevelsCombineBitwise) {
  // Grey maps 8 wide have 8 byte columns, so bitmap[0] and bitmap[1] are the first two pixels.
  OwnedMap line(8, 1, kGrey), glyph(8, 1, kGrey);
  Clear_Raster_Map(&line.map);
  Clear_Raster_Map(&glyph.map);
  line.map.bitmap[0] = 1;
  line.map.bitmap[1] = 2;
  glyph.map.bitmap[0] = 2;
  glyph.map.bitmap[1] = 4;
  Blit_Or(&line.map, &glyph.map, 0, 0);
  EXPECT_EQ(line.map.bitmap[0], 3);
  EXPECT_EQ(line.map.bitmap[1], 6);
}

}  // namespace
}  // namespace pelu::test
