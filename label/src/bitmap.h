// Images as the engine holds them: grey levels on the way, 1 bit per dot
// for the printer.
#ifndef PELU_LABEL_BITMAP_H
#define PELU_LABEL_BITMAP_H

#include <vector>

namespace pelu::label {

// A 1-bit image: rows of (width + 7) / 8 bytes, most significant bit
// leftmost, a set bit black.
struct Bitmap {
  int width = 0, rows = 0;
  std::vector<unsigned char> bits;
};

// Grey levels, 0 black to 255 white, row by row; floats, as dithering
// carries fractions of a level on to the next pixels.
struct GreyImage {
  int width = 0, height = 0;
  std::vector<float> levels;
};

}  // namespace pelu::label

#endif
