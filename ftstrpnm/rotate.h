// Turning 1-bit images. The source is `width` x `height` pixels with a row
// stride of (width + 7) / 8 bytes; the destination, already cleared, has the
// stride given. Only set bits are written.
#ifndef PELU_FTSTRPNM_ROTATE_H
#define PELU_FTSTRPNM_ROTATE_H

namespace pelu {

// 90 degrees clockwise: source (x, y) -> destination (height - 1 - y, x).
void bitRotate90(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination);
// Half turn: source (x, y) -> destination (width - 1 - x, height - 1 - y).
void bitRotate180(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination);
// 90 degrees counter-clockwise: source (x, y) -> destination
// (y, width - 1 - x).
void bitRotate270(int width, int height, const unsigned char *source,
                  int destination_stride, unsigned char *destination);

}  // namespace pelu

#endif
