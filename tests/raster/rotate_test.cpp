// Bitmap rotations: exactly the bits of the per-pixel definition.
#include "rotate.h"
#include "rotate_paths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace pelu {
// Rows of the path tables print as the path's name.
inline void PrintTo(const RotationPath &path, std::ostream *out) {
  *out << path.name;
}
}  // namespace pelu

namespace pelu::test {
namespace {

using Bytes = std::vector<unsigned char>;

int stride_of(int pixels) {
  return (pixels + 7) / 8;
}

bool bit(const Bytes &image, int stride, int x, int y) {
  return (image[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
}

void set_bit(Bytes &image, int stride, int x, int y) {
  image[static_cast<size_t>(y) * stride + x / 8] |=
      static_cast<unsigned char>(0x80 >> (x % 8));
}

enum class Turn { k90, k180, k270 };

void PrintTo(Turn turn, std::ostream *out) {
  *out << (turn == Turn::k90 ? "90" : turn == Turn::k180 ? "180" : "270");
}

bool is_quarter(Turn turn) {
  return turn != Turn::k180;
}

void rotate(const RotationPath &path, Turn turn, int width, int height,
            const Bytes &source, int destination_stride, Bytes &destination) {
  const Rotation rotation = turn == Turn::k90    ? path.turn90
                            : turn == Turn::k180 ? path.turn180
                                                 : path.turn270;
  rotation(width, height, source.data(), destination_stride,
           destination.data());
}

// The library's own entry points, on the fastest path.
void rotate(Turn turn, int width, int height, const Bytes &source,
            int destination_stride, Bytes &destination) {
  const RotationPath entry_points{"entry_points", bitRotate90, bitRotate180,
                                  bitRotate270};
  rotate(entry_points, turn, width, height, source, destination_stride,
         destination);
}

// The definition: one test per source pixel, one OR per set pixel.
void rotate_by_pixels(Turn turn, int width, int height, const Bytes &source,
                      int destination_stride, Bytes &destination) {
  const int stride = stride_of(width);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (!bit(source, stride, x, y)) continue;
      switch (turn) {
        case Turn::k90:
          set_bit(destination, destination_stride, height - 1 - y, x);
          break;
        case Turn::k180:
          set_bit(destination, destination_stride, width - 1 - x,
                  height - 1 - y);
          break;
        case Turn::k270:
          set_bit(destination, destination_stride, y, width - 1 - x);
          break;
      }
    }
  }
}

struct Geometry {
  int stride;
  int rows;
};

// The least destination of the turn.
Geometry destination_of(Turn turn, int width, int height) {
  return is_quarter(turn) ? Geometry{stride_of(height), width}
                          : Geometry{stride_of(width), height};
}

Bytes random_image(std::mt19937 &random, int width, int height) {
  Bytes image(static_cast<size_t>(stride_of(width)) * height);
  for (unsigned char &byte : image) byte = static_cast<unsigned char>(random());
  return image;
}

// Clears the padding bits to the right of the last pixel of every row.
Bytes without_padding(Bytes image, int width, int height) {
  const int stride = stride_of(width);
  const int used = width - 8 * (stride - 1);
  if (stride == 0 || used == 8) return image;
  const auto mask = static_cast<unsigned char>(0xFF << (8 - used));
  for (int y = 0; y < height; ++y) image[y * stride + stride - 1] &= mask;
  return image;
}

// The three examples of one top-left pixel in a 16 x 2 image.
struct CornerCase {
  Turn turn;
  int destination_stride;
  int destination_rows;
  size_t set_byte;
  unsigned char value;
};

void PrintTo(const CornerCase &row, std::ostream *out) {
  PrintTo(row.turn, out);
}

class TopLeftPixelTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(TopLeftPixelTest, LandsInItsCorner) {
  const CornerCase &row = GetParam();
  Bytes source(2 * 2, 0);
  source[0] = 0x80;
  Bytes destination(
      static_cast<size_t>(row.destination_stride) * row.destination_rows, 0);
  rotate(row.turn, 16, 2, source, row.destination_stride, destination);
  Bytes expected(destination.size(), 0);
  expected[row.set_byte] = row.value;
  EXPECT_EQ(destination, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TopLeftPixelTest,
    ::testing::Values(CornerCase{Turn::k90, 1, 16, 0, 0x40},
                      CornerCase{Turn::k270, 1, 16, 15, 0x80},
                      CornerCase{Turn::k180, 2, 2, 3, 0x01}),
    [](const auto &info) {
      std::ostringstream name;
      PrintTo(info.param.turn, &name);
      return "turn_" + name.str();
    });

struct SizeCase {
  const char *name;
  int width;
  int height;
};

void PrintTo(const SizeCase &row, std::ostream *out) {
  *out << row.name;
}

constexpr SizeCase kSizes[] = {
    {"1x1", 1, 1},
    {"1x17", 1, 17},
    {"17x1", 17, 1},
    {"7x9", 7, 9},
    {"8x8", 8, 8},
    {"12x5", 12, 5},
    {"13x31", 13, 31},
    {"16x2", 16, 2},
    {"63x65", 63, 65},
    {"100x3", 100, 3},
    {"3x100", 3, 100},
    {"129x47", 129, 47},
    // Whole vector blocks, blocks with the portable way around them, and
    // rows long enough for the vector half turns, with and without a pad.
    {"64x32", 64, 32},
    {"200x100", 200, 100},
    {"257x300", 257, 300},
    {"521x77", 521, 77},
    {"1000x40", 1000, 40},
    // Blocks of 64 x 64 pixels alone, with one row or column more or less
    // around them, and 64-byte steps of the half turn with a short tail.
    {"64x64", 64, 64},
    {"1x64", 1, 64},
    {"64x1", 64, 1},
    {"63x128", 63, 128},
    {"65x129", 65, 129},
    {"128x63", 128, 63},
    {"192x130", 192, 130},
    {"515x66", 515, 66},
    {"520x9", 520, 9},
    // Rows left over from the 64-row blocks in 32- and 16-row blocks.
    {"200x112", 200, 112},
    {"130x50", 130, 50},
    // Narrow rows without a pad: back to back, they turn as one long row.
    {"8x300", 8, 300},
    {"24x50", 24, 50},
    {"64x1024", 64, 1024},
    // Rows in tiles of 256, a byte column that is part padding in the last
    // block, and rows left over for the smaller blocks.
    {"63x300", 63, 300},
    {"130x520", 130, 520},
};

// Every path this processor runs, each against the per-pixel definition.
class RotationTest : public ::testing::TestWithParam<
                         std::tuple<SizeCase, Turn, RotationPath>> {
 protected:
  std::mt19937 random_{20240101};
};

// Random bits everywhere, padding included: the turn sets exactly the bits
// of the per-pixel definition, in a cleared destination of the least stride
// and in a wider one that already holds bits.
TEST_P(RotationTest, SetsTheSameBitsAsThePerPixelDefinition) {
  const auto &[size, turn, path] = GetParam();
  const Bytes source = random_image(random_, size.width, size.height);
  const Geometry least = destination_of(turn, size.width, size.height);
  for (const int extra_stride : {0, 3}) {
    const int stride = least.stride + extra_stride;
    const size_t bytes = static_cast<size_t>(stride) * least.rows;
    Bytes prior = extra_stride == 0 ? Bytes(bytes, 0) : Bytes(bytes);
    if (extra_stride != 0) {
      for (unsigned char &byte : prior) byte = random_() % 4 == 0 ? 0x11 : 0;
    }
    Bytes fast = prior, reference = prior;
    rotate(path, turn, size.width, size.height, source, stride, fast);
    rotate_by_pixels(turn, size.width, size.height, source, stride, reference);
    ASSERT_EQ(fast, reference) << "destination stride " << stride;
  }
}

// A quarter turn and its opposite, or two half turns, give back the source
// pixels.
TEST_P(RotationTest, TurnedBackGivesTheSource) {
  const auto &[size, turn, path] = GetParam();
  const Bytes source = random_image(random_, size.width, size.height);
  const Geometry once = destination_of(turn, size.width, size.height);
  Bytes turned(static_cast<size_t>(once.stride) * once.rows, 0);
  rotate(path, turn, size.width, size.height, source, once.stride, turned);
  const Turn back = turn == Turn::k90    ? Turn::k270
                    : turn == Turn::k270 ? Turn::k90
                                         : Turn::k180;
  const int turned_width = is_quarter(turn) ? size.height : size.width;
  const int turned_height = is_quarter(turn) ? size.width : size.height;
  Bytes again(static_cast<size_t>(stride_of(size.width)) * size.height, 0);
  rotate(path, back, turned_width, turned_height, turned, stride_of(size.width),
         again);
  EXPECT_EQ(again, without_padding(source, size.width, size.height));
}

INSTANTIATE_TEST_SUITE_P(
    RandomImages, RotationTest,
    ::testing::Combine(::testing::ValuesIn(kSizes),
                       ::testing::Values(Turn::k90, Turn::k180, Turn::k270),
                       ::testing::ValuesIn(rotation_paths().begin(),
                                           rotation_paths().end())),
    [](const auto &info) {
      std::ostringstream turn;
      PrintTo(std::get<1>(info.param), &turn);
      return std::string(std::get<0>(info.param).name) + "_turn_" + turn.str() +
             "_" + std::get<2>(info.param).name;
    });

class EmptyImageTest : public ::testing::TestWithParam<Turn> {};

TEST_P(EmptyImageTest, WidthOrHeightZeroWritesNothing) {
  const Bytes source(16, 0xFF);
  for (const auto &[width, height] : {std::pair{0, 5}, std::pair{5, 0}}) {
    Bytes destination(16, 0);
    rotate(GetParam(), width, height, source, 2, destination);
    EXPECT_EQ(destination, Bytes(16, 0)) << width << "x" << height;
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, EmptyImageTest,
                         ::testing::Values(Turn::k90, Turn::k180, Turn::k270),
                         [](const auto &info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return "turn_" + name.str();
                         });

// A 12-pixel row has a 2-byte stride; its columns 12 to 15 are never read.
TEST(Rotate, PaddingColumnsAreNeverRead) {
  Bytes source = {0x00, 0x0F, 0x00, 0x0F};  // only padding bits set
  for (Turn turn : {Turn::k90, Turn::k180, Turn::k270}) {
    const Geometry destination = destination_of(turn, 12, 2);
    Bytes turned(static_cast<size_t>(destination.stride) * destination.rows, 0);
    rotate(turn, 12, 2, source, destination.stride, turned);
    EXPECT_EQ(turned, Bytes(turned.size(), 0));
  }
}

}  // namespace
}  // namespace pelu::test
