#include "shapes.h"

#include <cstdint>

namespace pelu::label {
namespace {

// An axis-aligned ellipse of full axes `width` and `height` about the
// origin, tested in doubled coordinates so that dot centres are whole
// numbers and the test is exact in integers.
struct Ellipse {
  std::int64_t width = 0, height = 0;

  // (x / width)^2 + (y / height)^2 <= 1, x and y doubled as the axes are.
  bool holds(std::int64_t x, std::int64_t y) const {
    if (width <= 0 || height <= 0) return false;
    return x * x * height * height + y * y * width * width <=
           width * width * height * height;
  }
};

}  // namespace

Bitmap ellipse_bitmap(const EllipseShape &shape) {
  Bitmap bitmap;
  bitmap.width = shape.width;
  bitmap.rows = shape.height;
  int stride = (shape.width + 7) / 8;
  bitmap.bits.assign(static_cast<std::size_t>(stride) * shape.height, 0);
  // Doubled: the outer ellipse's full axes, the inner one's 2t shorter.
  Ellipse outer{shape.width, shape.height};
  Ellipse inner{shape.width - 2 * shape.thickness,
                shape.height - 2 * shape.thickness};
  if (shape.filled) inner = {};
  for (int row = 0; row < shape.height; ++row) {
    std::int64_t y = 2 * row + 1 - shape.height;
    unsigned char *bits = bitmap.bits.data() + std::size_t(row) * stride;
    for (int column = 0; column < shape.width; ++column) {
      std::int64_t x = 2 * column + 1 - shape.width;
      if (outer.holds(x, y) && !inner.holds(x, y))
        bits[column / 8] |= static_cast<unsigned char>(0x80u >> (column % 8));
    }
  }
  return bitmap;
}

}  // namespace pelu::label
