// Turning 1-bit images a byte or a block of 8 or 16 rows at a time. Each
// function sets exactly the destination bits that a per-pixel test of the
// source would: padding bits of the source rows are shifted or transposed
// out of the picture and never reach the destination.
#include "rotate.h"

#include <emmintrin.h>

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

// Quarter turns. Destination byte column j shows eight source rows, one per
// bit from the most significant: clockwise (90) source rows
// height - 1 - 8j - m, counter-clockwise (270) rows 8j + m, m = 0 to 7.
template <bool kClockwise>
int source_row(int height, int j, int m) {
  return kClockwise ? height - 1 - (8 * j + m) : 8 * j + m;
}

// The destination rows of source byte column b: pixel 8b + k goes to row
// 8b + k (90) or width - 1 - 8b - k (270). Columns past the last pixel are
// padding and get no row.
template <bool kClockwise>
int rows_of_column(int width, int b, unsigned char *destination,
                   int destination_stride, unsigned char *(&rows)[8]) {
  const int pixels = std::min(8, width - 8 * b);
  for (int k = 0; k < pixels; ++k) {
    const int x = 8 * b + k;
    rows[k] = destination + static_cast<long>(kClockwise ? x : width - 1 - x) *
                                destination_stride;
  }
  return pixels;
}

// Sixteen source rows at byte column b, one byte each, ordered so that bit
// i of a byte mask is destination bit 7 - i of byte j (i < 8) or of byte
// j + 1 (i >= 8); then each shift by k brings pixel 8b + k of every row to
// the top of its byte, where movemask collects the two destination bytes.
template <bool kClockwise>
void turn_16_rows(const unsigned char *column, int stride, int height, int j,
                  int pixels, unsigned char *(&rows)[8]) {
  // Built in registers: storing the bytes and loading them as a vector
  // would stall on the store forwarding.
  std::uint64_t halves[2] = {0, 0};
  for (int i = 15; i >= 0; --i) {
    const int y = source_row<kClockwise>(height, j + i / 8, 7 - i % 8);
    halves[i / 8] = halves[i / 8] << 8 | column[static_cast<long>(y) * stride];
  }
  const __m128i bytes = _mm_set_epi64x(static_cast<long long>(halves[1]),
                                       static_cast<long long>(halves[0]));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) == 0xFFFF) {
    return;  // blank: most of a line of text
  }
  for (int k = 0; k < pixels; ++k) {
    const int mask = _mm_movemask_epi8(_mm_slli_epi16(bytes, k));
    rows[k][j] |= static_cast<unsigned char>(mask);
    rows[k][j + 1] |= static_cast<unsigned char>(mask >> 8);
  }
}

// One destination byte column j, for the rows that do not fill a group of
// sixteen; rows outside the source read as blank.
template <bool kClockwise>
void turn_8_rows(const unsigned char *column, int stride, int height, int j,
                 int pixels, unsigned char *(&rows)[8]) {
  std::uint64_t block = 0;
  for (int m = 0; m < 8; ++m) {
    const int y = source_row<kClockwise>(height, j, m);
    block = block << 8 |
            (y >= 0 && y < height ? column[static_cast<long>(y) * stride] : 0u);
  }
  if (block == 0) return;
  block = transpose8(block);
  for (int k = 0; k < pixels; ++k) {
    rows[k][j] |= static_cast<unsigned char>(block >> (56 - 8 * k));
  }
}

// The outer loop runs over source byte columns so that the destination rows
// are written from left to right: walking down a destination column instead
// touches one cache line per row, all in the same few cache sets when the
// stride is a power of two, and costs about twice as much.
template <bool kClockwise>
void quarter_turn(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  const int destination_bytes = stride_of(height);
  const int full_pairs = height / 16;
  for (int b = 0; b < stride; ++b) {
    unsigned char *rows[8];
    const int pixels = rows_of_column<kClockwise>(width, b, destination,
                                                  destination_stride, rows);
    const unsigned char *column = source + b;
    for (int pair = 0; pair < full_pairs; ++pair) {
      turn_16_rows<kClockwise>(column, stride, height, 2 * pair, pixels, rows);
    }
    for (int j = 2 * full_pairs; j < destination_bytes; ++j) {
      turn_8_rows<kClockwise>(column, stride, height, j, pixels, rows);
    }
  }
}

}  // namespace

void bitRotate90(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  quarter_turn<true>(width, height, source, destination_stride, destination);
}

void bitRotate270(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  quarter_turn<false>(width, height, source, destination_stride, destination);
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
