// Turning 1-bit images with SSE2 (every x86-64 processor) and AVX2 (chosen
// at run time). Quarter turns take blocks of 8 source byte columns by 16
// (SSE2) or 32 (AVX2) rows: one 8-byte load per row, a byte transpose
// into one vector per byte column, then each shift by k brings pixel k of
// every byte to its top bit, where movemask collects 2 or 4 destination
// bytes of one row; AVX2 gathers those of 8 blocks in a tile first. Half
// turns reverse the bytes of a row and the bits of each byte 16 or 32 bytes
// at a time. Whatever does not fill a block goes the portable way.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rotate_paths.h"

#define PELU_AVX2 __attribute__((target("avx2")))
// The block's vectors live in registers only if every loop over them is
// unrolled and the helpers are inlined.
#define PELU_INLINE inline __attribute__((always_inline))
#define PELU_UNROLL _Pragma("GCC unroll 16")

namespace pelu {
namespace {

int stride_of(int width) {
  return (width + 7) / 8;
}

// Where a block's destination rows are: pixel k of source byte column
// b0 + c goes to row base + (8c + k) step.
struct BlockRows {
  unsigned char *base;
  long step;
  int pixels[8];  // pixels of each of the 8 byte columns (8 but the last)
};

BlockRows block_rows(bool clockwise, int width, int b0, int destination_stride,
                     unsigned char *destination) {
  BlockRows rows{};
  const long first = clockwise ? 8L * b0 : width - 1 - 8L * b0;
  rows.base = destination + first * destination_stride;
  rows.step = clockwise ? destination_stride : -destination_stride;
  for (int c = 0; c < 8; ++c) {
    rows.pixels[c] = std::clamp(width - 8 * (b0 + c), 0, 8);
  }
  return rows;
}

template <typename Bits>
PELU_INLINE void or_into(unsigned char *to, Bits bits) {
  Bits held;
  std::memcpy(&held, to, sizeof held);
  held |= bits;
  std::memcpy(to, &held, sizeof held);
}

// 16 rows of 8 bytes to 8 vectors, vector c holding byte c of rows 0 to 15.
// Each step interleaves twice as wide units of two vectors.
PELU_INLINE void transpose_16x8(const __m128i (&row)[16],
                                __m128i (&column)[8]) {
  __m128i pairs[8], quads[8], octets[2][4];
  PELU_UNROLL
  for (int p = 0; p < 8; ++p) {
    pairs[p] = _mm_unpacklo_epi8(row[2 * p], row[2 * p + 1]);
  }
  PELU_UNROLL
  for (int q = 0; q < 4; ++q) {
    quads[2 * q] = _mm_unpacklo_epi16(pairs[2 * q], pairs[2 * q + 1]);
    quads[2 * q + 1] = _mm_unpackhi_epi16(pairs[2 * q], pairs[2 * q + 1]);
  }
  PELU_UNROLL
  for (int h = 0; h < 2; ++h) {
    octets[h][0] = _mm_unpacklo_epi32(quads[4 * h], quads[4 * h + 2]);
    octets[h][1] = _mm_unpackhi_epi32(quads[4 * h], quads[4 * h + 2]);
    octets[h][2] = _mm_unpacklo_epi32(quads[4 * h + 1], quads[4 * h + 3]);
    octets[h][3] = _mm_unpackhi_epi32(quads[4 * h + 1], quads[4 * h + 3]);
  }
  PELU_UNROLL
  for (int t = 0; t < 4; ++t) {
    column[2 * t] = _mm_unpacklo_epi64(octets[0][t], octets[1][t]);
    column[2 * t + 1] = _mm_unpackhi_epi64(octets[0][t], octets[1][t]);
  }
}

// The first source row of a block and the step to the next in row order:
// row order i lies 8 (i / 8) + 7 - i % 8 steps away.
template <bool kClockwise>
PELU_INLINE const unsigned char *block_start(const unsigned char *source,
                                             int stride, int height, int b0,
                                             int j) {
  const long first = kClockwise ? height - 1L - 8L * j : 8L * j;
  return source + first * stride + b0;
}

PELU_INLINE long row_offset(int i, long step) {
  return (8L * (i / 8) + 7 - i % 8) * step;
}

struct Sse2Block {
  static constexpr int kRows = 16;

  template <bool kClockwise>
  static void turn(const unsigned char *source, int stride, int height, int b0,
                   int j, const BlockRows &rows) {
    const unsigned char *start =
        block_start<kClockwise>(source, stride, height, b0, j);
    const long step = kClockwise ? -stride : stride;
    __m128i row[16], column[8];
    PELU_UNROLL
    for (int i = 0; i < 16; ++i) {
      row[i] = _mm_loadl_epi64(
          reinterpret_cast<const __m128i *>(start + row_offset(i, step)));
    }
    transpose_16x8(row, column);
    PELU_UNROLL
    for (int c = 0; c < 8; ++c) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(column[c], _mm_setzero_si128())) ==
          0xFFFF) {
        continue;  // blank: most of a line of text
      }
      unsigned char *to = rows.base + 8L * c * rows.step + j;
      const auto put = [&](int k) {
        or_into(to + k * rows.step,
                static_cast<std::uint16_t>(
                    _mm_movemask_epi8(_mm_slli_epi16(column[c], k))));
      };
      if (rows.pixels[c] == 8) {
        PELU_UNROLL
        for (int k = 0; k < 8; ++k) put(k);
      } else {
        for (int k = 0; k < rows.pixels[c]; ++k) put(k);
      }
    }
  }
};

// The same steps within each 128-bit lane: lane 0 holds rows 0 to 15, lane
// 1 rows 16 to 31.
PELU_AVX2 PELU_INLINE void transpose_32x8(const __m256i (&row)[16],
                                          __m256i (&column)[8]) {
  __m256i pairs[8], quads[8], octets[2][4];
  PELU_UNROLL
  for (int p = 0; p < 8; ++p) {
    pairs[p] = _mm256_unpacklo_epi8(row[2 * p], row[2 * p + 1]);
  }
  PELU_UNROLL
  for (int q = 0; q < 4; ++q) {
    quads[2 * q] = _mm256_unpacklo_epi16(pairs[2 * q], pairs[2 * q + 1]);
    quads[2 * q + 1] = _mm256_unpackhi_epi16(pairs[2 * q], pairs[2 * q + 1]);
  }
  PELU_UNROLL
  for (int h = 0; h < 2; ++h) {
    octets[h][0] = _mm256_unpacklo_epi32(quads[4 * h], quads[4 * h + 2]);
    octets[h][1] = _mm256_unpackhi_epi32(quads[4 * h], quads[4 * h + 2]);
    octets[h][2] = _mm256_unpacklo_epi32(quads[4 * h + 1], quads[4 * h + 3]);
    octets[h][3] = _mm256_unpackhi_epi32(quads[4 * h + 1], quads[4 * h + 3]);
  }
  PELU_UNROLL
  for (int t = 0; t < 4; ++t) {
    column[2 * t] = _mm256_unpacklo_epi64(octets[0][t], octets[1][t]);
    column[2 * t + 1] = _mm256_unpackhi_epi64(octets[0][t], octets[1][t]);
  }
}

PELU_AVX2 PELU_INLINE __m256i load_two_rows(const unsigned char *low,
                                            const unsigned char *high) {
  const __m128i low_row =
      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(low));
  const __m128i high_row =
      _mm_loadl_epi64(reinterpret_cast<const __m128i *>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low_row), high_row, 1);
}

PELU_AVX2 PELU_INLINE __m256i load256(const unsigned char *bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

// The 32 rows from destination byte column j on of source byte columns b0
// to b0 + 7, one vector per byte column.
template <bool kClockwise>
PELU_AVX2 PELU_INLINE void load_columns(const unsigned char *source, int stride,
                                        int height, int b0, int j,
                                        __m256i (&column)[8]) {
  const unsigned char *start =
      block_start<kClockwise>(source, stride, height, b0, j);
  const long step = kClockwise ? -stride : stride;
  __m256i row[16];
  PELU_UNROLL
  for (int i = 0; i < 16; ++i) {
    row[i] = load_two_rows(start + row_offset(i, step),
                           start + row_offset(i + 16, step));
  }
  transpose_32x8(row, column);
}

struct Avx2Block {
  static constexpr int kRows = 32;

  template <bool kClockwise>
  PELU_AVX2 static void turn(const unsigned char *source, int stride,
                             int height, int b0, int j, const BlockRows &rows) {
    __m256i column[8];
    load_columns<kClockwise>(source, stride, height, b0, j, column);
    PELU_UNROLL
    for (int c = 0; c < 8; ++c) {
      if (_mm256_testz_si256(column[c], column[c])) continue;  // blank
      unsigned char *to = rows.base + 8L * c * rows.step + j;
      const auto put = [&](int k) PELU_AVX2 {
        or_into(to + k * rows.step,
                static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_slli_epi16(column[c], k))));
      };
      if (rows.pixels[c] == 8) {
        PELU_UNROLL
        for (int k = 0; k < 8; ++k) put(k);
      } else {
        for (int k = 0; k < rows.pixels[c]; ++k) put(k);
      }
    }
  }
};

// 256 rows as eight blocks of 32 whose destination bytes are collected in
// a tile on the stack: 64 destination rows of 32 bytes, each then ORed in
// with one vector. Storing into the tile needs no read of the destination
// and no address arithmetic beyond a constant, which a store into each of
// 64 destination rows of every block did.
struct Avx2Tile {
  static constexpr int kRows = 256;
  static constexpr int kBlocks = kRows / Avx2Block::kRows;

  template <bool kClockwise>
  PELU_AVX2 static void turn(const unsigned char *source, int stride,
                             int height, int b0, int j, const BlockRows &rows) {
    alignas(32) std::uint32_t tile[64][kBlocks];
    unsigned touched = 0;  // the byte columns with a set bit
    for (int block = 0; block < kBlocks; ++block) {
      __m256i column[8];
      load_columns<kClockwise>(source, stride, height, b0, j + 4 * block,
                               column);
      PELU_UNROLL
      for (int c = 0; c < 8; ++c) {
        __m256i pixels = column[c];
        if (!_mm256_testz_si256(pixels, pixels)) touched |= 1u << c;
        // Adding each byte to itself brings the next pixel to its top bit.
        PELU_UNROLL
        for (int k = 0; k < 8; ++k) {
          tile[8 * c + k][block] =
              static_cast<std::uint32_t>(_mm256_movemask_epi8(pixels));
          pixels = _mm256_add_epi8(pixels, pixels);
        }
      }
    }
    for (int c = 0; c < 8; ++c) {
      if (!(touched & 1u << c)) continue;  // blank: most of a line of text
      unsigned char *to = rows.base + 8L * c * rows.step + j;
      for (int k = 0; k < rows.pixels[c]; ++k, to += rows.step) {
        const __m256i bits = _mm256_load_si256(
            reinterpret_cast<const __m256i *>(tile[8 * c + k]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to),
                            _mm256_or_si256(load256(to), bits));
      }
    }
  }
};

// Blocks of 8 byte columns are the outer loop, so the destination rows of
// one block (64 of them) are written left to right. The blocks take the
// source byte columns from first_column on and destination byte columns
// from first_byte on; the return is the first destination byte column
// left to do.
template <class Block, bool kClockwise>
int turn_row_blocks(int width, int height, const unsigned char *source,
                    int destination_stride, unsigned char *destination,
                    int first_column, int column_blocks, int first_byte) {
  const int stride = stride_of(width);
  const int row_blocks = std::max(0, height - 8 * first_byte) / Block::kRows;
  for (int block = 0; block < column_blocks; ++block) {
    const int b0 = first_column + 8 * block;
    const BlockRows rows =
        block_rows(kClockwise, width, b0, destination_stride, destination);
    for (int r = 0; r < row_blocks; ++r) {
      Block::template turn<kClockwise>(source, stride, height, b0,
                                       first_byte + r * Block::kRows / 8, rows);
    }
  }
  return first_byte + row_blocks * Block::kRows / 8;
}

// The rows in the largest blocks first, what is left in the next ones, the
// rest the portable way.
template <bool kClockwise, class... Blocks>
void vector_quarter_turn(int width, int height, const unsigned char *source,
                         int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  const int block_end = 8 * (stride / 8);
  int turned = 0;
  ((turned = turn_row_blocks<Blocks, kClockwise>(
        width, height, source, destination_stride, destination, 0, stride / 8,
        turned)),
   ...);
  quarter_turn_bytes(kClockwise, width, height, source, destination_stride,
                     destination, 0, block_end, turned);
  quarter_turn_bytes(kClockwise, width, height, source, destination_stride,
                     destination, block_end, stride, 0);
}

// 32 rows at a time, then 16, then the portable way.
template <bool kClockwise>
void turn_rest_in_blocks(int width, int height, const unsigned char *source,
                         int destination_stride, unsigned char *destination,
                         int first_column, int end_column, int first_byte) {
  const int column_blocks = (end_column - first_column) / 8;
  const int block_end = first_column + 8 * column_blocks;
  int turned = turn_row_blocks<Avx2Block, kClockwise>(
      width, height, source, destination_stride, destination, first_column,
      column_blocks, first_byte);
  turned = turn_row_blocks<Sse2Block, kClockwise>(
      width, height, source, destination_stride, destination, first_column,
      column_blocks, turned);
  quarter_turn_bytes(kClockwise, width, height, source, destination_stride,
                     destination, first_column, block_end, turned);
  quarter_turn_bytes(kClockwise, width, height, source, destination_stride,
                     destination, block_end, end_column, first_byte);
}

// Half turns. Destination byte j of a row is reversed source byte
// stride - 1 - j shifted left by the pad, with the top of reversed byte
// stride - 2 - j below it.
struct PadMasks {
  int pad;
  unsigned char high;  // bits kept of the byte shifted left by the pad
  unsigned char low;   // bits kept of the next byte shifted right
};

PadMasks pad_masks(int width) {
  const int pad = stride_of(width) * 8 - width;
  return PadMasks{pad, static_cast<unsigned char>(0xFF << pad),
                  static_cast<unsigned char>(0xFF >> (8 - pad))};
}

PELU_INLINE std::uint64_t load64(const unsigned char *bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Eight bytes in reversed order, each with its bits reversed.
PELU_INLINE std::uint64_t reversed64(std::uint64_t x) {
  x = __builtin_bswap64(x);
  x = (x >> 1 & 0x5555555555555555ULL) | (x & 0x5555555555555555ULL) << 1;
  x = (x >> 2 & 0x3333333333333333ULL) | (x & 0x3333333333333333ULL) << 2;
  return (x >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (x & 0x0F0F0F0F0F0F0F0FULL) << 4;
}

// Destination bytes from j on, 8 at a time, then the portable tail.
PELU_INLINE void half_turn_tail(const unsigned char *from, long bytes,
                                unsigned char *to, long j,
                                const PadMasks &masks) {
  constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
  const int needed = masks.pad != 0 ? 9 : 8;
  for (; j + needed <= bytes; j += 8) {
    std::uint64_t bits = reversed64(load64(from + bytes - 8 - j));
    if (masks.pad != 0) {
      const std::uint64_t next = reversed64(load64(from + bytes - 9 - j));
      bits = (bits << masks.pad & masks.high * kEachByte) |
             (next >> (8 - masks.pad) & masks.low * kEachByte);
    }
    or_into(to + j, bits);
  }
  half_turn_row(from, bytes, masks.pad, to, j);
}

PELU_INLINE __m128i reversed_sse2(__m128i x) {
  x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
  x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
  x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  const __m128i ones = _mm_set1_epi8(0x55), twos = _mm_set1_epi8(0x33),
                fours = _mm_set1_epi8(0x0F);
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), ones),
                   _mm_slli_epi16(_mm_and_si128(x, ones), 1));
  x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), twos),
                   _mm_slli_epi16(_mm_and_si128(x, twos), 2));
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), fours),
                      _mm_slli_epi16(_mm_and_si128(x, fours), 4));
}

PELU_INLINE __m128i load128(const unsigned char *bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

PELU_INLINE void sse2_half_turn_row(const unsigned char *from, long bytes,
                                    unsigned char *to, const PadMasks &masks) {
  const int needed = masks.pad != 0 ? 17 : 16;
  const __m128i pad = _mm_cvtsi32_si128(masks.pad);
  const __m128i unpad = _mm_cvtsi32_si128(8 - masks.pad);
  const __m128i high = _mm_set1_epi8(static_cast<char>(masks.high));
  const __m128i low = _mm_set1_epi8(static_cast<char>(masks.low));
  long j = 0;
  for (; j + needed <= bytes; j += 16) {
    __m128i bits = reversed_sse2(load128(from + bytes - 16 - j));
    if (masks.pad != 0) {
      const __m128i next = reversed_sse2(load128(from + bytes - 17 - j));
      bits = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(bits, pad), high),
                          _mm_and_si128(_mm_srl_epi16(next, unpad), low));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to + j),
                     _mm_or_si128(load128(to + j), bits));
  }
  half_turn_tail(from, bytes, to, j, masks);
}

PELU_AVX2 PELU_INLINE __m256i reversed_avx2(__m256i x) {
  const __m256i byte_order =
      _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
                       14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Reversed nibbles, and reversed nibbles moved up.
  const __m256i nibbles =
      _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5,
                       0xD, 0x3, 0xB, 0x7, 0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA,
                       0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
  const __m256i nibbles_up = _mm256_slli_epi16(nibbles, 4);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  x = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(x, byte_order),
                               _MM_SHUFFLE(1, 0, 3, 2));
  const __m256i low = _mm256_and_si256(x, low_nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), low_nibble);
  return _mm256_or_si256(_mm256_shuffle_epi8(nibbles_up, low),
                         _mm256_shuffle_epi8(nibbles, high));
}

PELU_AVX2 PELU_INLINE void avx2_half_turn_row(const unsigned char *from,
                                              long bytes, unsigned char *to,
                                              const PadMasks &masks) {
  const int needed = masks.pad != 0 ? 33 : 32;
  const __m128i pad = _mm_cvtsi32_si128(masks.pad);
  const __m128i unpad = _mm_cvtsi32_si128(8 - masks.pad);
  const __m256i high = _mm256_set1_epi8(static_cast<char>(masks.high));
  const __m256i low = _mm256_set1_epi8(static_cast<char>(masks.low));
  long j = 0;
  for (; j + needed <= bytes; j += 32) {
    __m256i bits = reversed_avx2(load256(from + bytes - 32 - j));
    if (masks.pad != 0) {
      const __m256i next = reversed_avx2(load256(from + bytes - 33 - j));
      bits =
          _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(bits, pad), high),
                          _mm256_and_si256(_mm256_srl_epi16(next, unpad), low));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + j),
                        _mm256_or_si256(load256(to + j), bits));
  }
  half_turn_tail(from, bytes, to, j, masks);
}

// The rows in one function with the vector instructions, so that the row
// steps are inlined. Rows without a pad that lie back to back in source and
// destination turn as one long row: narrow labels would otherwise spend
// their time in the steps' tails.
#define PELU_HALF_TURN(turn_row)                                              \
  const int stride = stride_of(width);                                        \
  const PadMasks masks = pad_masks(width);                                    \
  if (masks.pad == 0 && destination_stride == stride) {                       \
    turn_row(source, static_cast<long>(stride) * height, destination, masks); \
    return;                                                                   \
  }                                                                           \
  for (int y = 0; y < height; ++y) {                                          \
    turn_row(                                                                 \
        source + static_cast<long>(y) * stride, stride,                       \
        destination + static_cast<long>(height - 1 - y) * destination_stride, \
        masks);                                                               \
  }

void sse2_half_turn(int width, int height, const unsigned char *source,
                    int destination_stride, unsigned char *destination){
    PELU_HALF_TURN(sse2_half_turn_row)}

PELU_AVX2
    void avx2_half_turn(int width, int height, const unsigned char *source,
                        int destination_stride, unsigned char *destination) {
  PELU_HALF_TURN(avx2_half_turn_row)
}

}  // namespace

void quarter_turn_rest(bool clockwise, int width, int height,
                       const unsigned char *source, int destination_stride,
                       unsigned char *destination, int first_column,
                       int end_column, int first_byte) {
  const auto rest =
      clockwise ? turn_rest_in_blocks<true> : turn_rest_in_blocks<false>;
  rest(width, height, source, destination_stride, destination, first_column,
       end_column, first_byte);
}

const RotationPath kSse2Rotation{"sse2", vector_quarter_turn<true, Sse2Block>,
                                 sse2_half_turn,
                                 vector_quarter_turn<false, Sse2Block>};

const RotationPath kAvx2Rotation{
    "avx2", vector_quarter_turn<true, Avx2Tile, Avx2Block>, avx2_half_turn,
    vector_quarter_turn<false, Avx2Tile, Avx2Block>};

}  // namespace pelu

#endif
