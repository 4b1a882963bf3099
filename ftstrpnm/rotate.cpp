// Turning 1-bit images a byte or an 8x8 block at a time. Each function sets
// exactly the destination bits that a per-pixel test of the source would:
// padding bits of the source rows are shifted or transposed out of the
// picture and never reach the destination.
#include "rotate.h"

#include <cstdint>

namespace pelu {
namespace {

int stride_of(int width) {
  return (width + 7) / 8;
}

// Bit (0x80 >> k) of byte i becomes bit (0x80 >> i) of byte k.
void transpose8(const unsigned char (&rows)[8], unsigned char (&columns)[8]) {
  std::uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | rows[i];
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
  x ^= t ^ (t << 28);
  for (int k = 0; k < 8; ++k) {
    columns[k] = static_cast<unsigned char>(x >> (56 - 8 * k));
  }
}

unsigned char reverse_bits(unsigned char byte) {
  byte = static_cast<unsigned char>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<unsigned char>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<unsigned char>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

// The eight source rows that fill destination byte column `block` of a
// quarter turn: row_of(m) names the source row of block bit m, or -1.
template <typename RowOf>
void gather(const unsigned char *source, int stride, int height,
            int byte_column, RowOf row_of, unsigned char (&rows)[8]) {
  for (int m = 0; m < 8; ++m) {
    const int y = row_of(m);
    rows[m] = (y >= 0 && y < height) ? source[y * stride + byte_column] : 0;
  }
}

// Quarter turns: source pixel (x, y) goes to destination row row_of_x(x)
// and column column_of_y(y). Destination byte column j holds the source
// rows whose columns are 8j to 8j + 7.
template <typename DestinationRow, typename SourceRow>
void quarter_turn(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination,
                  DestinationRow destination_row, SourceRow source_row) {
  const int stride = stride_of(width);
  const int destination_bytes = stride_of(height);
  for (int j = 0; j < destination_bytes; ++j) {
    for (int byte_column = 0; byte_column < stride; ++byte_column) {
      unsigned char rows[8];
      gather(
          source, stride, height, byte_column,
          [&](int m) { return source_row(8 * j + m); }, rows);
      unsigned char columns[8];
      transpose8(rows, columns);
      const int pixels =
          width - 8 * byte_column < 8 ? width - 8 * byte_column : 8;
      for (int k = 0; k < pixels; ++k) {
        if (columns[k] == 0) continue;
        const long row = destination_row(8 * byte_column + k);
        destination[row * destination_stride + j] |= columns[k];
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
    for (int j = 0; j < stride; ++j) {
      const unsigned int high = reverse_bits(from[stride - 1 - j]);
      const unsigned int low =
          j + 1 < stride ? reverse_bits(from[stride - 2 - j]) : 0;
      to[j] |=
          static_cast<unsigned char>((high << pad | low >> (8 - pad)) & 0xFF);
    }
  }
}

}  // namespace pelu
