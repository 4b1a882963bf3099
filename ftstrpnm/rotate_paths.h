// The implementations behind the three turns: a portable one that every
// platform builds, and vector ones for processors that have the
// instructions. Each sets exactly the bits of the per-pixel definition.
#ifndef PELU_FTSTRPNM_ROTATE_PATHS_H
#define PELU_FTSTRPNM_ROTATE_PATHS_H

#include <span>

namespace pelu {

using Rotation = void (*)(int width, int height, const unsigned char *source,
                          int destination_stride, unsigned char *destination);

struct RotationPath {
  const char *name;
  Rotation turn90;
  Rotation turn180;
  Rotation turn270;
};

// Every path this build holds that this processor runs, the portable one
// first and the fastest last; bitRotate90, 180 and 270 use the last.
std::span<const RotationPath> rotation_paths();

// The portable quarter turn of source byte columns [first_column,
// end_column), from destination byte column first_block on: the vector
// paths leave it the columns and rows that do not fill one of their blocks.
void quarter_turn_bytes(bool clockwise, int width, int height,
                        const unsigned char *source, int destination_stride,
                        unsigned char *destination, int first_column,
                        int end_column, int first_block);

// The portable half turn of one source row `from` of `bytes` bytes, the
// last `pad` bits of them padding, into destination row `to`, from
// destination byte first_byte on. Rows without a pad that lie back to back
// in source and destination turn as one row of all their bytes.
void half_turn_row(const unsigned char *from, long bytes, int pad,
                   unsigned char *to, long first_byte);

#if defined(__x86_64__)
// What the AVX-512 quarter turn leaves: source byte columns [first_column,
// end_column) from destination byte column first_byte on, in the AVX2 and
// SSE2 blocks and then the portable way. Needs AVX2.
void quarter_turn_rest(bool clockwise, int width, int height,
                       const unsigned char *source, int destination_stride,
                       unsigned char *destination, int first_column,
                       int end_column, int first_byte);

extern const RotationPath kSse2Rotation;
extern const RotationPath kAvx2Rotation;
extern const RotationPath kAvx512Rotation;
#endif

}  // namespace pelu

#endif
