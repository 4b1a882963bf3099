// Turning 1-bit images a byte or an 8x8 block at a time. Each function sets
// exactly the destination bits that a per-pixel test of the source would:
// padding bits of the source rows are shifted or transposed out of the
// picture and never reach the destination.
#include "rotate.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace pelu {
namespace {

int stride_of(int width) {
  return (width + 7) / 8;
}

// An 8x8 bit block, row i in byte 7 - i (row 0 in the top byte), pixel k of
// a row under 0x80 >> k. Transposing puts pixel k of row i at pixel i of
// row k.
std::uint64_t transpose8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  return x;
}

// Bit-reversed bytes: pixel k of a byte becomes pixel 7 - k.
constexpr auto kReversed = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int reversed = 0;
    for (int k = 0; k < 8; ++k) reversed |= ((byte >> k) & 1) << (7 - k);
    table[byte] = static_cast<unsigned char>(reversed);
  }
  return table;
}();

// Quarter turns: source pixel (x, y) goes to destination row
// destination_row(x); destination byte column j holds the eight source rows
// source_row(8j) to source_row(8j + 7), one per bit, MSB first. Rows outside
// the source read as blank.
template <typename DestinationRow, typename SourceRow>
void quarter_turn(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination,
                  DestinationRow destination_row, SourceRow source_row) {
  const int stride = stride_of(width);
  const int destination_bytes = stride_of(height);
  for (int j = 0; j < destination_bytes; ++j) {
    const unsigned char *rows[8];
    for (int m = 0; m < 8; ++m) {
      const int y = source_row(8 * j + m);
      rows[m] = y >= 0 && y < height ? source + static_cast<long>(y) * stride
                                     : nullptr;
    }
    for (int byte_column = 0; byte_column < stride; ++byte_column) {
      std::uint64_t block = 0;
      for (int m = 0; m < 8; ++m) {
        block = block << 8 | (rows[m] != nullptr ? rows[m][byte_column] : 0);
      }
      if (block == 0) continue;  // blank: most of a line of text
      block = transpose8(block);
      // Columns past the last pixel are padding and stay out.
      const int pixels = std::min(8, width - 8 * byte_column);
      for (int k = 0; k < pixels; ++k) {
        const long row = destination_row(8 * byte_column + k);
        destination[row * destination_stride + j] |=
            static_cast<unsigned char>(block >> (56 - 8 * k));
      }
    }
  }
}

}  // namespace

void bitRotate90(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  // Destination column c shows source row height - 1 - c.
  quarter_turn(
      width, height, source, destination_stride, destination,
      [](int x) { return x; }, [height](int c) { return height - 1 - c; });
}

void bitRotate270(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  // Destination column c shows source row c.
  quarter_turn(
      width, height, source, destination_stride, destination,
      [width](int x) { return width - 1 - x; }, [](int c) { return c; });
}

void bitRotate180(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  // Reversing a padded row puts the pad first; shifting left by it aligns
  // pixel width - 1 - x with column x and drops the pad.
  const int pad = stride * 8 - width;
  for (int y = 0; y < height; ++y) {
    const unsigned char *from = source + static_cast<long>(y) * stride;
    unsigned char *to =
        destination + static_cast<long>(height - 1 - y) * destination_stride;
    unsigned int high = stride > 0 ? kReversed[from[stride - 1]] : 0;
    for (int j = 0; j < stride; ++j) {
      const unsigned int low =
          j + 1 < stride ? kReversed[from[stride - 2 - j]] : 0;
      to[j] |=
          static_cast<unsigned char>((high << pad | low >> (8 - pad)) & 0xFF);
      high = low;
    }
  }
}

}  // namespace pelu
