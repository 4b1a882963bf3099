// Turning 1-bit images, the portable way (a byte or an 8 x 8 block at a
// time), and the choice of the fastest path the processor runs. Each
// function sets exactly the destination bits that a per-pixel test of the
// source would: padding bits of the source rows are shifted or transposed
// out of the picture and never reach the destination.
#include "rotate.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "rotate_paths.h"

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

// One destination byte column j of source byte column `column`; rows
// outside the source read as blank.
template <bool kClockwise>
void turn_8_rows(const unsigned char *column, int stride, int height, int j,
                 int pixels, unsigned char *(&rows)[8]) {
  std::uint64_t block = 0;
  for (int m = 0; m < 8; ++m) {
    const int y = source_row<kClockwise>(height, j, m);
    block = block << 8 |
            (y >= 0 && y < height ? column[static_cast<long>(y) * stride] : 0u);
  }
  if (block == 0) return;  // blank: most of a line of text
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
void turn_byte_columns(int width, int height, const unsigned char *source,
                       int destination_stride, unsigned char *destination,
                       int first_column, int end_column, int first_block) {
  const int stride = stride_of(width);
  const int destination_bytes = stride_of(height);
  for (int b = first_column; b < end_column; ++b) {
    unsigned char *rows[8];
    const int pixels = rows_of_column<kClockwise>(width, b, destination,
                                                  destination_stride, rows);
    for (int j = first_block; j < destination_bytes; ++j) {
      turn_8_rows<kClockwise>(source + b, stride, height, j, pixels, rows);
    }
  }
}

void portable_90(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  turn_byte_columns<true>(width, height, source, destination_stride,
                          destination, 0, stride_of(width), 0);
}

void portable_270(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  turn_byte_columns<false>(width, height, source, destination_stride,
                           destination, 0, stride_of(width), 0);
}

void portable_180(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  const int pad = stride * 8 - width;
  if (pad == 0 && destination_stride == stride) {
    half_turn_row(source, static_cast<long>(stride) * height, 0, destination,
                  0);
    return;
  }
  for (int y = 0; y < height; ++y) {
    half_turn_row(
        source + static_cast<long>(y) * stride, stride, pad,
        destination + static_cast<long>(height - 1 - y) * destination_stride,
        0);
  }
}

constexpr RotationPath kPortableRotation{"portable", portable_90, portable_180,
                                         portable_270};

struct AvailablePaths {
  std::array<RotationPath, 4> paths{};
  std::size_t count = 0;

  AvailablePaths() {
    paths[count++] = kPortableRotation;
#if defined(__x86_64__)
    // SSE2 is part of x86-64 itself; AVX2 and AVX-512 came later. The processor
    // is asked here, maybe before the runtime's own constructors have run.
    paths[count++] = kSse2Rotation;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) paths[count++] = kAvx2Rotation;
    // The runtime reports AVX-512 only where the system also saves the
    // registers' state (XCR0). Its quarter turn leaves the rest to AVX2.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("gfni")) {
      paths[count++] = kAvx512Rotation;
    }
#endif
  }
};

const RotationPath &fastest() {
  static const RotationPath path = rotation_paths().back();
  return path;
}

}  // namespace

std::span<const RotationPath> rotation_paths() {
  static const AvailablePaths available;
  return {available.paths.data(), available.count};
}

void quarter_turn_bytes(bool clockwise, int width, int height,
                        const unsigned char *source, int destination_stride,
                        unsigned char *destination, int first_column,
                        int end_column, int first_block) {
  if (clockwise) {
    turn_byte_columns<true>(width, height, source, destination_stride,
                            destination, first_column, end_column, first_block);
  } else {
    turn_byte_columns<false>(width, height, source, destination_stride,
                             destination, first_column, end_column,
                             first_block);
  }
}

// Reversing a padded row puts the pad first; shifting left by it aligns
// pixel width - 1 - x with column x and drops the pad.
void half_turn_row(const unsigned char *from, long bytes, int pad,
                   unsigned char *to, long first_byte) {
  if (first_byte >= bytes) return;
  unsigned int high = kReversed[from[bytes - 1 - first_byte]];
  for (long j = first_byte; j < bytes; ++j) {
    const unsigned int low = j + 1 < bytes ? kReversed[from[bytes - 2 - j]] : 0;
    to[j] |=
        static_cast<unsigned char>((high << pad | low >> (8 - pad)) & 0xFF);
    high = low;
  }
}

void bitRotate90(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  fastest().turn90(width, height, source, destination_stride, destination);
}

void bitRotate270(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  fastest().turn270(width, height, source, destination_stride, destination);
}

void bitRotate180(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination) {
  fastest().turn180(width, height, source, destination_stride, destination);
}

}  // namespace pelu
