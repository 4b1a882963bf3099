// The glyph's cached 1-bit bitmap. FreeType 2's rasteriser gives the same
// pixels for an outline moved by whole pixels, so one rendering serves every
// occurrence of the glyph in a line.
#include "bitmap_cache.h"

#include <new>

namespace pelu::ttl {
namespace {

constexpr long kPixel = 64;
// Larger glyphs are drawn straight into the map.
constexpr long kLargestSide = 1 << 14;

long floor_pixels(FT_Pos value) {
  return value >= 0 ? value / kPixel : -((-value + kPixel - 1) / kPixel);
}

long ceil_pixels(FT_Pos value) {
  return -floor_pixels(-value);
}

// The margin keeps any pixel the rasteriser's drop-out control may set next
// to the outline's box inside the bitmap.
bool make_cached(TTL_GlyphRec_ &glyph) {
  const FT_BBox &box = glyph.cbox;
  const long left = floor_pixels(box.xMin) - 1;
  const long bottom = floor_pixels(box.yMin) - 1;
  const long width = ceil_pixels(box.xMax) + 1 - left;
  const long rows = ceil_pixels(box.yMax) + 1 - bottom;
  if (width > kLargestSide || rows > kLargestSide) return false;
  const long pitch = (width + 7) / 8;
  std::unique_ptr<unsigned char[]> bits(
      new (std::nothrow) unsigned char[pitch * rows]());
  if (!bits) return false;

  FT_Bitmap target{};
  target.rows = static_cast<unsigned int>(rows);
  target.width = static_cast<unsigned int>(width);
  target.pitch = static_cast<int>(pitch);
  target.buffer = bits.get();
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  FT_Outline_Translate(&glyph.outline, -left * kPixel, -bottom * kPixel);
  const FT_Error error = FT_Outline_Get_Bitmap(
      glyph.face->engine->library.get(), &glyph.outline, &target);
  FT_Outline_Translate(&glyph.outline, left * kPixel, bottom * kPixel);
  if (error != 0) return false;

  glyph.cached = CachedBitmap{std::move(bits),
                              left,
                              bottom,
                              static_cast<int>(width),
                              static_cast<int>(rows),
                              static_cast<int>(pitch)};
  return true;
}

// ORs one cached row into a map row at pixel column `column`, byte by
// byte: each map byte takes the low bits of one cached byte and the high
// bits of the next.
void or_row(const unsigned char *from, int pitch, int width, unsigned char *to,
            long column) {
  const long first = column / 8;
  const long last = (column + width - 1) / 8;
  const int shift = static_cast<int>(column % 8);
  unsigned int before = 0;
  for (long i = 0; i <= last - first; ++i) {
    const unsigned int byte = i < pitch ? from[i] : 0u;
    to[first + i] |=
        static_cast<unsigned char>((before << (8 - shift)) | (byte >> shift));
    before = byte;
  }
}

}  // namespace

bool draw_cached(TTL_GlyphRec_ &glyph, TT_Raster_Map &map, long x, long y) {
  if (!glyph.cached.bits && !make_cached(glyph)) return false;
  const CachedBitmap &cached = glyph.cached;
  const long column = x + cached.left;
  const long bottom_row = y + cached.bottom;  // counted from the bottom
  if (column < 0 || column + cached.width > map.width || bottom_row < 0 ||
      bottom_row + cached.rows > map.rows) {
    return false;
  }
  const long top_row = map.rows - (bottom_row + cached.rows);
  for (int r = 0; r < cached.rows; ++r) {
    or_row(cached.bits.get() + static_cast<long>(r) * cached.pitch,
           cached.pitch, cached.width,
           map.bitmap + (top_row + r) * static_cast<long>(map.cols), column);
  }
  return true;
}

}  // namespace pelu::ttl
