// A glyph's 1-bit rendering kept with the glyph: rasterised once, ORed into
// every map it is drawn into at a whole-pixel origin.
#ifndef PELU_TTF_BITMAP_CACHE_H
#define PELU_TTF_BITMAP_CACHE_H

#include "records.h"

namespace pelu::ttf {

// ORs the glyph into the map with its origin at whole pixels (x, y) from the
// map's bottom-left pixel, y up, making the cached bitmap first if need be.
// False, with the map untouched, when the map cuts the glyph at its left or
// right, cuts it at its top or bottom where it already holds pixels, or the
// bitmap cannot be made: the caller then rasterises the outline into the
// map itself, which clips it.
bool draw_cached(TTL_GlyphRec_ &glyph, TT_Raster_Map &map, long x, long y);

// Where the cached bitmap of a glyph with this control box goes: the bytes
// to keep for it when the glyph is loaded (a multiple of 8; 0 for a bitmap
// made in a block of its own, if ever), and its bottom-left corner relative
// to the glyph's origin, in 26.6 whole pixels.
struct BitmapPlace {
  long room;
  FT_Vector corner;
};
BitmapPlace bitmap_place(const FT_BBox &box);

}  // namespace pelu::ttf

#endif
