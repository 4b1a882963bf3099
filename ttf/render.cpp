// Drawing a glyph into a caller's raster map, origin at (x, y) in 26.6
// pixels from the map's bottom-left pixel, y up. Maps are always stored top
// row first. Whatever falls outside the map is dropped.
#include "tt_engine.h"

#include "bitmap_cache.h"
#include "errors.h"
#include "records.h"

#include FT_IMAGE_H

#include <algorithm>
#include <cstring>

namespace pelu::ttf {
namespace {

constexpr int kPixel = 64;
// FreeType 2's grey spans keep their columns in 16 bits.
constexpr long kSpanLimit = 32767;

struct Box {
  FT_Pos x_min, y_min, x_max, y_max;
};

// The outline's control box moved by (dx, dy); false when the move leaves
// the range of FT_Pos, which puts the glyph far outside any map.
bool moved_box(const FT_BBox &cbox, FT_Pos dx, FT_Pos dy, Box &box) {
  return !__builtin_add_overflow(cbox.xMin, dx, &box.x_min) &&
         !__builtin_add_overflow(cbox.yMin, dy, &box.y_min) &&
         !__builtin_add_overflow(cbox.xMax, dx, &box.x_max) &&
         !__builtin_add_overflow(cbox.yMax, dy, &box.y_max);
}

bool overlaps_map(const Box &box, const TT_Raster_Map &map) {
  return box.x_max > 0 && box.y_max > 0 &&
         box.x_min < static_cast<FT_Pos>(map.width) * kPixel &&
         box.y_min < static_cast<FT_Pos>(map.rows) * kPixel;
}

bool has_contours(const TTL_GlyphRec_ &glyph) {
  return glyph.owns_outline && glyph.outline.n_contours > 0 &&
         glyph.outline.n_points > 0;
}

TT_Error check_map(const TT_Raster_Map *map, int bits_per_pixel) {
  if (map == nullptr) return TT_Err_Invalid_Argument;
  if (map->rows < 0 || map->width < 0 || map->cols < 0) {
    return TT_Err_Invalid_Argument;
  }
  const long row_bits = static_cast<long>(map->cols) * 8;
  if (row_bits < static_cast<long>(map->width) * bits_per_pixel) {
    return TT_Err_Invalid_Argument;
  }
  if (map->bitmap == nullptr && map->rows > 0 && map->cols > 0) {
    return TT_Err_Invalid_Argument;
  }
  return TT_Err_Ok;
}

// Moves an outline for the span of one drawing and back again.
class OutlineShift {
 public:
  OutlineShift(FT_Outline &outline, FT_Pos dx, FT_Pos dy)
      : outline_(outline), dx_(dx), dy_(dy) {
    FT_Outline_Translate(&outline_, dx_, dy_);
  }
  ~OutlineShift() { FT_Outline_Translate(&outline_, -dx_, -dy_); }
  OutlineShift(const OutlineShift &) = delete;
  OutlineShift &operator=(const OutlineShift &) = delete;

 private:
  FT_Outline &outline_;
  FT_Pos dx_, dy_;
};

long floor_pixels(FT_Pos value) {
  return static_cast<long>(value >> 6);
}

long ceil_pixels(FT_Pos value) {
  return static_cast<long>((value + kPixel - 1) >> 6);
}

// The part of a 1-bit map that a glyph's box can touch, starting at a whole
// byte, in map pixels from the bottom-left: FreeType 2's 1-bit rasteriser
// keeps columns in 16 bits and loops for minutes on a glyph that crosses
// column 32768 of its target, so a glyph is never given more of the map
// than its own box. The pixel of margin holds whatever drop-out control
// sets next to the box.
struct Window {
  long left, bottom, width, rows;
};

Window window_around(const Box &box, const TT_Raster_Map &map) {
  const long left = std::max(0L, floor_pixels(box.x_min) - 1) & ~7L;
  const long right = std::min<long>(map.width, ceil_pixels(box.x_max) + 1);
  const long bottom = std::max(0L, floor_pixels(box.y_min) - 1);
  const long top = std::min<long>(map.rows, ceil_pixels(box.y_max) + 1);
  return Window{left, bottom, right - left, top - bottom};
}

// FreeType 2's 1-bit rasteriser ORs into the target and clips to it, so the
// map itself is the target. At a whole-pixel origin the glyph's cached
// bitmap gives the same pixels for a fraction of the cost, as long as it
// lies wholly within the map.
TT_Error draw_bitmap(TT_Glyph glyph, TT_Raster_Map *map, long x, long y) {
  if (glyph == nullptr) return TT_Err_Invalid_Handle;
  if (TT_Error error = check_map(map, 1)) return error;
  Box box;
  if (!has_contours(*glyph) || !moved_box(glyph->cbox, x, y, box) ||
      !overlaps_map(box, *map)) {
    return TT_Err_Ok;
  }
  const bool whole_pixels = (x & (kPixel - 1)) == 0 && (y & (kPixel - 1)) == 0;
  if (whole_pixels && draw_cached(*glyph, *map, x / kPixel, y / kPixel)) {
    return TT_Err_Ok;
  }
  // The rasteriser gives the same pixels for an outline moved by whole
  // pixels, so the window's corner becomes the outline's origin.
  const Window window = window_around(box, *map);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned int>(window.rows);
  target.width = static_cast<unsigned int>(window.width);
  target.pitch = map->cols;
  target.buffer =
      map->bitmap +
      (map->rows - window.bottom - window.rows) * static_cast<long>(map->cols) +
      window.left / 8;
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  // The glyph's copy of the outline is kept moved by -origin.
  OutlineShift shift(glyph->outline, x - window.left * kPixel + glyph->origin.x,
                     y - window.bottom * kPixel + glyph->origin.y);
  return from_freetype(FT_Outline_Get_Bitmap(glyph->face->engine->library.get(),
                                             &glyph->outline, &target));
}

// The grey spans come in a frame whose origin is map pixel (left, bottom):
// FreeType 2 keeps span columns in 16 bits, so the glyph is rendered near
// the frame's origin and moved into the map here.
struct SpanTarget {
  TT_Raster_Map *map;
  long left;
  long bottom;
};

// Coverage 0 to 255 to the nearest of the levels 0 to TT_PIXMAP_TOP_LEVEL.
unsigned char grey_level(unsigned char coverage) {
  return static_cast<unsigned char>((coverage * TT_PIXMAP_TOP_LEVEL + 127) /
                                    255);
}

void write_spans(int y, int count, const FT_Span *spans, void *user) {
  const auto &target = *static_cast<const SpanTarget *>(user);
  const TT_Raster_Map &map = *target.map;
  const long row_from_bottom = target.bottom + y;
  if (row_from_bottom < 0 || row_from_bottom >= map.rows) return;
  unsigned char *row = map.bitmap + (map.rows - 1 - row_from_bottom) *
                                        static_cast<long>(map.cols);
  for (int i = 0; i < count; ++i) {
    const long start = std::max(0L, target.left + spans[i].x);
    const long end =
        std::min<long>(map.width, target.left + spans[i].x + spans[i].len);
    if (start < end) {
      std::memset(row + start, grey_level(spans[i].coverage), end - start);
    }
  }
}

FT_BBox clip_in_frame(const TT_Raster_Map &map, long left, long bottom) {
  auto clamp = [](long value) {
    return std::clamp(value, -kSpanLimit, kSpanLimit);
  };
  return FT_BBox{clamp(-left), clamp(-bottom), clamp(map.width - left),
                 clamp(map.rows - bottom)};
}

TT_Error draw_pixmap(TT_Glyph glyph, TT_Raster_Map *map, long x, long y) {
  if (glyph == nullptr) return TT_Err_Invalid_Handle;
  if (TT_Error error = check_map(map, 8)) return error;
  Box box;
  if (!has_contours(*glyph) || !moved_box(glyph->cbox, x, y, box) ||
      !overlaps_map(box, *map)) {
    return TT_Err_Ok;
  }
  // Whole pixels go into the frame's origin, the fraction into the outline
  // (whose copy is kept moved by -origin).
  SpanTarget target{map, x >> 6, y >> 6};
  OutlineShift shift(glyph->outline, (x & (kPixel - 1)) + glyph->origin.x,
                     (y & (kPixel - 1)) + glyph->origin.y);
  FT_Raster_Params params{};
  params.source = &glyph->outline;
  params.flags =
      FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = write_spans;
  params.user = &target;
  params.clip_box = clip_in_frame(*map, target.left, target.bottom);
  return from_freetype(FT_Outline_Render(glyph->face->engine->library.get(),
                                         &glyph->outline, &params));
}

}  // namespace
}  // namespace pelu::ttf

extern "C" {

TT_Error TT_Get_Glyph_Bitmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  return pelu::ttf::draw_bitmap(glyph, map, x, y);
}

TT_Error TT_Get_Glyph_Pixmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  return pelu::ttf::draw_pixmap(glyph, map, x, y);
}

}  // extern "C"
