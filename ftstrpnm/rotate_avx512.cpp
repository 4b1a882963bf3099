// Turning 1-bit images with AVX-512 (BW and VBMI) and GFNI, chosen at run
// time. GF2P8AFFINEQB multiplies each byte by the 8 x 8 bit matrix held in
// a qword; with the unit vectors as the bytes and the image as the matrix
// it transposes an 8 x 8 tile of pixels in one instruction, and with a
// constant matrix it reverses (and shifts) the bits of every byte.
//
// Quarter turns take blocks of 64 source rows by 8 byte columns: VPERMB
// makes each group of 8 rows into 8 tiles, GF2P8AFFINEQB turns the tiles,
// three stages of VPERMT2Q and one VPERMB move the tiles' bytes into
// destination rows, and each of the block's 64 destination rows gets one
// qword. The rows are loaded whole and permuted rather than gathered, and
// stored as whole qwords rather than masked 64-byte stores: a gather of 8
// rows costs about 20 cycles.
// Half turns reverse 64 bytes at a time; rows that lie back to back in
// both images with no pad are one long row.
#if defined(__x86_64__)

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers make their undefined vectors by assigning a
// variable to itself, which this warning reports once they are inlined
// (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "rotate_paths.h"

#define PELU_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,gfni,avx2")))
// The block's vectors live in registers only if every loop over them is
// unrolled and the helpers are inlined.
#define PELU_INLINE inline __attribute__((always_inline))
#define PELU_UNROLL _Pragma("GCC unroll 8")

namespace pelu {
namespace {

int stride_of(int width) {
  return (width + 7) / 8;
}

using ByteIndex = std::array<unsigned char, 64>;
using QwordIndex = std::array<long long, 8>;

// The tiles' 8 x 8 transpose: tile (g, c) from qword c of register g to
// qword g of register c. Each stage trades one bit of g in the register
// number for one bit of c in the position.
struct Place {
  int reg;
  int pos;
};

constexpr Place place(int stage, int g, int c) {
  switch (stage) {
    case 0:
      return {g, c};
    case 1:
      return {(c & 4) | (g & 3), (g & 4) | (c & 3)};
    case 2:
      return {(c & 6) | (g & 1), (g & 6) | (c & 1)};
    default:
      return {c, g};
  }
}

// One VPERMT2Q of a stage: an output register from registers `low` and
// `high` of the stage before.
struct Merge {
  int low = -1;
  int high = -1;
  QwordIndex index{};
};

constexpr std::array<std::array<Merge, 8>, 3> make_merges() {
  std::array<std::array<Merge, 8>, 3> merges{};
  for (int stage = 1; stage <= 3; ++stage) {
    for (int g = 0; g < 8; ++g) {
      for (int c = 0; c < 8; ++c) {
        const Place to = place(stage, g, c);
        const Place from = place(stage - 1, g, c);
        Merge &merge = merges[stage - 1][to.reg];
        if (merge.low < 0 || merge.low == from.reg) {
          merge.low = from.reg;
          merge.index[to.pos] = from.pos;
        } else {
          merge.high = from.reg;
          merge.index[to.pos] = 8 + from.pos;
        }
      }
    }
  }
  return merges;
}

constexpr auto kMerges = make_merges();

// Register c then holds tile g in qword g, the tile's byte p being
// destination row 8c + p; destination row p wants it in its byte g.
constexpr ByteIndex make_rows() {
  ByteIndex index{};
  for (int p = 0; p < 8; ++p) {
    for (int g = 0; g < 8; ++g) {
      index[8 * p + g] = static_cast<unsigned char>(8 * g + p);
    }
  }
  return index;
}

constexpr ByteIndex kRows = make_rows();

// How a group register holds its 8 source rows: row m in qword m, or (when
// two byte column blocks are loaded at once) in qword 2 (m % 4) + m / 4.
enum class RowOrder { kPlain, kInterleaved };

constexpr int qword_of_row(RowOrder order, int m) {
  return order == RowOrder::kPlain ? m : 2 * (m % 4) + m / 4;
}

// Tile c of a group wants byte c of row m in its byte m, and clockwise the
// rows of a destination byte run upwards, so it takes row 7 - m there.
constexpr ByteIndex make_tiling(bool clockwise, RowOrder order) {
  ByteIndex index{};
  for (int c = 0; c < 8; ++c) {
    for (int m = 0; m < 8; ++m) {
      const int row = clockwise ? 7 - m : m;
      index[8 * c + m] =
          static_cast<unsigned char>(8 * qword_of_row(order, row) + c);
    }
  }
  return index;
}

constexpr ByteIndex kTilings[2][2] = {
    {make_tiling(false, RowOrder::kPlain),
     make_tiling(false, RowOrder::kInterleaved)},
    {make_tiling(true, RowOrder::kPlain),
     make_tiling(true, RowOrder::kInterleaved)}};

// Byte p of each qword is 0x80 >> p: the tile's pixel p of all 8 rows.
constexpr std::uint64_t kUnitBytes = 0x0102040810204080ULL;

template <class Index>
PELU_AVX512 PELU_INLINE __m512i load_index(const Index &index) {
  return _mm512_loadu_si512(index.data());
}

PELU_AVX512 PELU_INLINE __m128i load128(const unsigned char *bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// The 8 bytes at `low` and those at `high` in one vector.
PELU_AVX512 PELU_INLINE __m128i load_two(const unsigned char *low,
                                         const unsigned char *high) {
  const __m128i bits = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(low));
  return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(bits),
                                       reinterpret_cast<const __m64 *>(high)));
}

// 8 rows of 8 bytes from `start` on, `stride` apart, row m in qword m.
PELU_AVX512 PELU_INLINE __m512i load_group(const unsigned char *start,
                                           long stride) {
  if (stride == 8) return _mm512_loadu_si512(start);
  __m128i pairs[4];
  PELU_UNROLL
  for (int q = 0; q < 4; ++q) {
    const unsigned char *row = start + 2 * q * stride;
    pairs[q] = load_two(row, row + stride);
  }
  const __m256i low =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0]), pairs[1], 1);
  const __m256i high =
      _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[2]), pairs[3], 1);
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// 8 rows of 16 bytes: the first 8 bytes of each into `left`, the others
// into `right`, in the interleaved order. Whole 16-byte loads and lane
// inserts cost fewer shuffles than two 8-byte loads per vector lane.
PELU_AVX512 PELU_INLINE void load_group_pair(const unsigned char *start,
                                             long stride, __m512i &left,
                                             __m512i &right) {
  __m512i halves[2];
  PELU_UNROLL
  for (int h = 0; h < 2; ++h) {
    const unsigned char *row = start + 4 * h * stride;
    __m512i rows = _mm512_castsi128_si512(load128(row));
    rows = _mm512_inserti32x4(rows, load128(row + stride), 1);
    rows = _mm512_inserti32x4(rows, load128(row + 2 * stride), 2);
    halves[h] = _mm512_inserti32x4(rows, load128(row + 3 * stride), 3);
  }
  left = _mm512_unpacklo_epi64(halves[0], halves[1]);
  right = _mm512_unpackhi_epi64(halves[0], halves[1]);
}

// The group rows of a block: destination byte g shows source rows
// y0 + 8g + m (counter-clockwise) or y0 + 63 - 8g - m (clockwise).
template <bool kClockwise>
long group_row(long y0, int g) {
  return kClockwise ? y0 + 56 - 8 * g : y0 + 8 * g;
}

// From 8 group registers to qword p of register c being the block's 8
// bytes of destination row 8c + p.
template <bool kClockwise, RowOrder kOrder>
PELU_AVX512 PELU_INLINE void turn_groups(__m512i (&regs)[8]) {
  const __m512i tiling =
      load_index(kTilings[kClockwise][kOrder == RowOrder::kInterleaved]);
  const __m512i units = _mm512_set1_epi64(static_cast<long long>(kUnitBytes));
  PELU_UNROLL
  for (int g = 0; g < 8; ++g) {
    regs[g] = _mm512_gf2p8affine_epi64_epi8(
        units, _mm512_permutexvar_epi8(tiling, regs[g]), 0);
  }
  PELU_UNROLL
  for (int stage = 0; stage < 3; ++stage) {
    __m512i next[8];
    PELU_UNROLL
    for (int r = 0; r < 8; ++r) {
      const Merge &merge = kMerges[stage][r];
      next[r] = _mm512_permutex2var_epi64(
          regs[merge.low], load_index(merge.index), regs[merge.high]);
    }
    PELU_UNROLL
    for (int r = 0; r < 8; ++r) regs[r] = next[r];
  }
  const __m512i rows = load_index(kRows);
  PELU_UNROLL
  for (int c = 0; c < 8; ++c) regs[c] = _mm512_permutexvar_epi8(rows, regs[c]);
}

// ORs qword p of `lanes` into the row p steps from `row`.
PELU_AVX512 PELU_INLINE void or_rows(__m512i lanes, unsigned char *row,
                                     long step) {
  const __m256i halves[2] = {_mm512_castsi512_si256(lanes),
                             _mm512_extracti64x4_epi64(lanes, 1)};
  PELU_UNROLL
  for (int h = 0; h < 2; ++h) {
    const __m128i quarters[2] = {_mm256_castsi256_si128(halves[h]),
                                 _mm256_extracti128_si256(halves[h], 1)};
    PELU_UNROLL
    for (int q = 0; q < 2; ++q, row += 2 * step) {
      const __m128i bits = _mm_or_si128(quarters[q], load_two(row, row + step));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(row), bits);
      _mm_storeh_pi(reinterpret_cast<__m64 *>(row + step),
                    _mm_castsi128_ps(bits));
    }
  }
}

// The 64 destination rows of the block, from `rows` on, `step` apart.
PELU_AVX512 PELU_INLINE void or_block(const __m512i (&regs)[8],
                                      unsigned char *rows, long step) {
  PELU_UNROLL
  for (int c = 0; c < 8; ++c) or_rows(regs[c], rows + 8L * c * step, step);
}

struct QuarterTurn {
  int width;
  int height;
  const unsigned char *source;
  int stride;
  unsigned char *destination;
  long step;  // from one destination row of a block to the next

  // Destination bytes 8t to 8t + 7 show the 64 rows from the bottom
  // (clockwise) or from the top.
  long first_row(bool clockwise, int t) const {
    return clockwise ? height - 64L * (t + 1) : 64L * t;
  }
  // Pixel x = 8 b0 + k goes to row x (clockwise) or width - 1 - x.
  unsigned char *block_rows(bool clockwise, int b0, int t) const {
    const long first = clockwise ? 8L * b0 : width - 1L - 8L * b0;
    return destination + first * (clockwise ? step : -step) + 8L * t;
  }
};

template <bool kClockwise>
PELU_AVX512 PELU_INLINE void turn_plain_block(const QuarterTurn &turn, int b0,
                                              int t, __m512i (&regs)[8]) {
  const long y0 = turn.first_row(kClockwise, t);
  PELU_UNROLL
  for (int g = 0; g < 8; ++g) {
    regs[g] = load_group(
        turn.source + group_row<kClockwise>(y0, g) * turn.stride + b0,
        turn.stride);
  }
  turn_groups<kClockwise, RowOrder::kPlain>(regs);
}

PELU_AVX512 PELU_INLINE void or_row(unsigned char *row, __m128i bits) {
  auto *to = reinterpret_cast<__m128i *>(row);
  _mm_storeu_si128(to, _mm_or_si128(_mm_loadu_si128(to), bits));
}

// Two blocks one after the other along the destination rows: 16 bytes of
// each row at once, half the stores of two blocks apart.
PELU_AVX512 PELU_INLINE void or_block_pair(const __m512i (&left)[8],
                                           const __m512i (&right)[8],
                                           unsigned char *rows, long step) {
  PELU_UNROLL
  for (int c = 0; c < 8; ++c) {
    // Lane k: row 2k (even) or 2k + 1 (odd) of the 8 of register c.
    const __m512i halves[2] = {_mm512_unpacklo_epi64(left[c], right[c]),
                               _mm512_unpackhi_epi64(left[c], right[c])};
    PELU_UNROLL
    for (int odd = 0; odd < 2; ++odd) {
      unsigned char *row = rows + (8L * c + odd) * step;
      or_row(row, _mm512_castsi512_si128(halves[odd]));
      or_row(row + 2 * step, _mm512_extracti32x4_epi32(halves[odd], 1));
      or_row(row + 4 * step, _mm512_extracti32x4_epi32(halves[odd], 2));
      or_row(row + 6 * step, _mm512_extracti32x4_epi32(halves[odd], 3));
    }
  }
}

template <bool kClockwise>
PELU_AVX512 void turn_column_block(const QuarterTurn &turn, int b0) {
  const int row_blocks = turn.height / 64;
  int t = 0;
  for (; t + 2 <= row_blocks; t += 2) {
    __m512i left[8], right[8];
    turn_plain_block<kClockwise>(turn, b0, t, left);
    turn_plain_block<kClockwise>(turn, b0, t + 1, right);
    or_block_pair(left, right, turn.block_rows(kClockwise, b0, t), turn.step);
  }
  if (t < row_blocks) {
    __m512i regs[8];
    turn_plain_block<kClockwise>(turn, b0, t, regs);
    or_block(regs, turn.block_rows(kClockwise, b0, t), turn.step);
  }
}

// Rows t of byte columns b0 to b0 + 15: the blocks of b0 and of b0 + 8.
template <bool kClockwise>
PELU_AVX512 PELU_INLINE void turn_side_by_side(const QuarterTurn &turn, int b0,
                                               int t, __m512i (&left)[8],
                                               __m512i (&right)[8]) {
  const long y0 = turn.first_row(kClockwise, t);
  PELU_UNROLL
  for (int g = 0; g < 8; ++g) {
    load_group_pair(
        turn.source + group_row<kClockwise>(y0, g) * turn.stride + b0,
        turn.stride, left[g], right[g]);
  }
  turn_groups<kClockwise, RowOrder::kInterleaved>(left);
  turn_groups<kClockwise, RowOrder::kInterleaved>(right);
}

// Four blocks: two byte column blocks by two row blocks. The first row
// block waits in memory (whole vectors, read back whole) while the second
// is turned, so that each destination row gets 16 bytes at once.
template <bool kClockwise>
PELU_AVX512 void turn_column_block_pair(const QuarterTurn &turn, int b0) {
  const int row_blocks = turn.height / 64;
  int t = 0;
  for (; t + 2 <= row_blocks; t += 2) {
    __m512i left[8], right[8];
    turn_side_by_side<kClockwise>(turn, b0, t, left, right);
    alignas(64) __m512i waiting[2][8];
    PELU_UNROLL
    for (int c = 0; c < 8; ++c) {
      _mm512_store_si512(&waiting[0][c], left[c]);
      _mm512_store_si512(&waiting[1][c], right[c]);
    }
    turn_side_by_side<kClockwise>(turn, b0, t + 1, left, right);
    or_block_pair(waiting[0], left, turn.block_rows(kClockwise, b0, t),
                  turn.step);
    or_block_pair(waiting[1], right, turn.block_rows(kClockwise, b0 + 8, t),
                  turn.step);
  }
  if (t < row_blocks) {
    __m512i left[8], right[8];
    turn_side_by_side<kClockwise>(turn, b0, t, left, right);
    or_block(left, turn.block_rows(kClockwise, b0, t), turn.step);
    or_block(right, turn.block_rows(kClockwise, b0 + 8, t), turn.step);
  }
}

template <bool kClockwise>
PELU_AVX512 void avx512_quarter_turn(int width, int height,
                                     const unsigned char *source,
                                     int destination_stride,
                                     unsigned char *destination) {
  const int stride = stride_of(width);
  const QuarterTurn turn{
      width,       height,
      source,      stride,
      destination, kClockwise ? destination_stride : -destination_stride};
  // Only byte columns whose 64 pixels are all in the picture: the others
  // hold padding that maps outside the destination.
  const int column_blocks = width / 64;
  int cb = 0;
  // A pair writes 128 destination rows at each step down the source. When
  // the rows are a multiple of 512 bytes apart their cache lines fall into
  // 8 of the 64 sets of the level 1 data cache, 16 to a set of 12 ways,
  // and every store misses: the pair then took 1.5 times as long as single
  // blocks, which fill 8 ways.
  if (stride > 8 && destination_stride % 512 != 0) {
    for (; cb + 2 <= column_blocks; cb += 2) {
      turn_column_block_pair<kClockwise>(turn, 8 * cb);
    }
  }
  for (; cb < column_blocks; ++cb) turn_column_block<kClockwise>(turn, 8 * cb);
  // Text lines are often less than 64 rows high, and the portable way
  // takes 4 to 8 times as long as the AVX2 and SSE2 blocks.
  quarter_turn_rest(kClockwise, width, height, source, destination_stride,
                    destination, 0, 8 * column_blocks, 8 * (height / 64));
  quarter_turn_rest(kClockwise, width, height, source, destination_stride,
                    destination, 8 * column_blocks, stride, 0);
}

// Half turns. Destination byte j of a row is R[j] << pad | R[j + 1] >>
// (8 - pad), R[j] being source byte stride - 1 - j with its bits reversed
// and R[stride] blank. Both halves are one affine map per byte.
constexpr std::uint64_t reverse_and_shift(int pad, bool upper) {
  std::uint64_t matrix = 0;
  for (int b = 0; b < 8; ++b) {
    const bool kept = upper ? b + pad < 8 : b + pad >= 8;
    if (kept) matrix |= std::uint64_t{1} << ((b + pad) % 8) << (8 * b);
  }
  return matrix;
}

constexpr ByteIndex make_reversal() {
  ByteIndex index{};
  for (int i = 0; i < 64; ++i) index[i] = static_cast<unsigned char>(63 - i);
  return index;
}

constexpr ByteIndex kReversal = make_reversal();

struct HalfTurnMaps {
  __m512i upper;  // R[j] << pad
  __m512i lower;  // R[j + 1] >> (8 - pad)
  __m512i reversal;
  int pad;
};

PELU_AVX512 HalfTurnMaps half_turn_maps(int width) {
  const int pad = stride_of(width) * 8 - width;
  return {
      _mm512_set1_epi64(static_cast<long long>(reverse_and_shift(pad, true))),
      _mm512_set1_epi64(static_cast<long long>(reverse_and_shift(pad, false))),
      load_index(kReversal), pad};
}

PELU_AVX512 PELU_INLINE __mmask64 top_lanes(int count) {
  return count >= 64 ? ~__mmask64{0} : ~(~__mmask64{0} >> count);
}

PELU_AVX512 PELU_INLINE __mmask64 bottom_lanes(int count) {
  return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// Destination bytes j to j + count - 1 of a row of `bytes`, count <= 64:
// lane 63 - i holds source byte bytes - 1 - j - i, for destination byte
// j + i, and the lanes of R[j + 1] are one byte lower. Lanes masked off lie
// before the row's first byte or after the last destination byte.
PELU_AVX512 PELU_INLINE void half_turn_part(const unsigned char *from,
                                            long bytes, unsigned char *to,
                                            long j, int count,
                                            const HalfTurnMaps &maps) {
  const auto at = reinterpret_cast<std::uintptr_t>(from) + bytes - 64 - j;
  __m512i bits = _mm512_gf2p8affine_epi64_epi8(
      _mm512_maskz_loadu_epi8(top_lanes(count),
                              reinterpret_cast<const void *>(at)),
      maps.upper, 0);
  if (maps.pad != 0) {
    const int next = j + count < bytes ? count : count - 1;
    bits = _mm512_or_si512(
        bits, _mm512_gf2p8affine_epi64_epi8(
                  _mm512_maskz_loadu_epi8(
                      top_lanes(next), reinterpret_cast<const void *>(at - 1)),
                  maps.lower, 0));
  }
  const __mmask64 lanes = bottom_lanes(count);
  const __m512i held = _mm512_maskz_loadu_epi8(lanes, to + j);
  _mm512_mask_storeu_epi8(
      to + j, lanes,
      _mm512_or_si512(held, _mm512_permutexvar_epi8(maps.reversal, bits)));
}

// One row of `bytes` destination bytes: masked up to the first cache line
// boundary of the destination (stores across lines took about twice as
// long), whole vectors while the source bytes of R[j + 1] are all in the
// row, then the rest masked.
PELU_AVX512 PELU_INLINE void half_turn_row(const unsigned char *from,
                                           long bytes, unsigned char *to,
                                           const HalfTurnMaps &maps) {
  const long whole = maps.pad != 0 ? bytes - 65 : bytes - 64;
  long j =
      (64 - static_cast<long>(reinterpret_cast<std::uintptr_t>(to) % 64)) % 64;
  if (j >= bytes) j = 0;
  if (j > 0) half_turn_part(from, bytes, to, 0, static_cast<int>(j), maps);
  for (; j <= whole; j += 64) {
    const unsigned char *at = from + bytes - 64 - j;
    __m512i bits =
        _mm512_gf2p8affine_epi64_epi8(_mm512_loadu_si512(at), maps.upper, 0);
    if (maps.pad != 0) {
      bits =
          _mm512_or_si512(bits, _mm512_gf2p8affine_epi64_epi8(
                                    _mm512_loadu_si512(at - 1), maps.lower, 0));
    }
    _mm512_storeu_si512(
        to + j, _mm512_or_si512(_mm512_loadu_si512(to + j),
                                _mm512_permutexvar_epi8(maps.reversal, bits)));
  }
  for (; j < bytes; j += 64) {
    half_turn_part(from, bytes, to, j,
                   bytes - j < 64 ? static_cast<int>(bytes - j) : 64, maps);
  }
}

PELU_AVX512 void avx512_half_turn(int width, int height,
                                  const unsigned char *source,
                                  int destination_stride,
                                  unsigned char *destination) {
  const int stride = stride_of(width);
  const HalfTurnMaps maps = half_turn_maps(width);
  if (maps.pad == 0 && destination_stride == stride) {
    // Byte i of the destination is source byte size - 1 - i reversed.
    half_turn_row(source, static_cast<long>(stride) * height, destination,
                  maps);
    return;
  }
  for (int y = 0; y < height; ++y) {
    half_turn_row(
        source + static_cast<long>(y) * stride, stride,
        destination + static_cast<long>(height - 1 - y) * destination_stride,
        maps);
  }
}

}  // namespace

const RotationPath kAvx512Rotation{"avx512", avx512_quarter_turn<true>,
                                   avx512_half_turn,
                                   avx512_quarter_turn<false>};

}  // namespace pelu

#endif
