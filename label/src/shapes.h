// Curves the printer has no command for, drawn on the host as 1-bit
// graphics.
#ifndef PELU_LABEL_SHAPES_H
#define PELU_LABEL_SHAPES_H

#include "bitmap.h"

namespace pelu::label {

struct EllipseShape {
  int width = 0, height = 0;  // of the outer edge, in dots
  int thickness = 2;          // of the ring, measured along both axes
  bool filled = false;
};

// The ellipse inscribed in width x height dots. A dot is black when its
// centre lies inside the outer ellipse and not inside the inner one, whose
// half-axes are the thickness shorter; a point on a curve counts as
// inside it. Filled, or with no inner ellipse left, every dot inside the
// outer one is black.
Bitmap ellipse_bitmap(const EllipseShape &shape);

}  // namespace pelu::label

#endif
