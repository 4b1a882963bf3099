// Glyphs: loading an outline at an instance's size and keeping a copy of it
// with its metrics.
#include "tt_engine.h"

#include "bitmap_cache.h"
#include "errors.h"
#include "instance.h"
#include "records.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pelu::ttf {
namespace {

FT_Int32 freetype_load_flags(int load_flags) {
  if ((load_flags & TTLOAD_SCALE_GLYPH) == 0) {
    return FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP;
  }
  if ((load_flags & TTLOAD_HINT_GLYPH) != 0) {
    // The font's own hints for 1-bit output; never the auto-hinter.
    return FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT | FT_LOAD_NO_BITMAP;
  }
  return FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
}

constexpr FT_Pos pixel_floor(FT_Pos value) {
  return value & -64;
}
constexpr FT_Pos pixel_ceil(FT_Pos value) {
  return (value + 63) & -64;
}

bool is_hinted(int load_flags) {
  constexpr int kScaledAndHinted = TTLOAD_SCALE_GLYPH | TTLOAD_HINT_GLYPH;
  return (load_flags & kScaledAndHinted) == kScaledAndHinted;
}

TT_BBox box_of(FT_BBox box, bool whole_pixels) {
  if (whole_pixels) {
    box.xMin = pixel_floor(box.xMin);
    box.yMin = pixel_floor(box.yMin);
    box.xMax = pixel_ceil(box.xMax);
    box.yMax = pixel_ceil(box.yMax);
  }
  return TT_BBox{box.xMin, box.yMin, box.xMax, box.yMax};
}

// A scaled glyph larger than this many ems of the instance, or than the
// largest side, is taken as broken: no sane font has one, and drawing it
// would cost the rasteriser time out of all proportion to the line (and
// reach the 16-bit columns of FreeType 2's rasterisers). Small sizes keep
// room for wide glyphs.
constexpr long kMostEms = 32;
constexpr long kLeastLimit = 256;
constexpr long kLargestSide = 1 << 14;

long side_limit(FT_UShort ppem) {
  return std::clamp(kMostEms * ppem, kLeastLimit, kLargestSide);
}

bool absurdly_large(const FT_BBox &box, const FT_Size_Metrics &size) {
  const long width = (box.xMax - box.xMin) / 64;
  const long height = (box.yMax - box.yMin) / 64;
  return width > side_limit(size.x_ppem) || height > side_limit(size.y_ppem);
}

// Copies the points moved by -origin.
void copy_points(FT_Vector *to, const FT_Vector *from, std::size_t count,
                 FT_Vector origin) {
  for (std::size_t i = 0; i < count; ++i) {
    to[i] = FT_Vector{from[i].x - origin.x, from[i].y - origin.y};
  }
}

TT_Error copy_outline(TTL_GlyphRec_ &glyph, const FT_Outline &source,
                      const BitmapPlace &bitmap) {
  const std::size_t points = static_cast<std::size_t>(source.n_points);
  const std::size_t contours = static_cast<std::size_t>(source.n_contours);
  const std::size_t point_bytes = points * sizeof(FT_Vector);
  const std::size_t contour_bytes = contours * sizeof(short);
  // The bitmap's room first, then the points: the block's alignment suits
  // both, and the contour ends after them stay aligned for short.
  glyph.outline_storage.reset(
      new (std::nothrow) unsigned char[bitmap.room + point_bytes +
                                       contour_bytes + points]);
  if (!glyph.outline_storage) return TT_Err_Out_Of_Memory;
  glyph.bitmap_room = bitmap.room;
  unsigned char *block = glyph.outline_storage.get() + bitmap.room;
  glyph.outline = source;
  glyph.outline.points = reinterpret_cast<FT_Vector *>(block);
  glyph.outline.contours = reinterpret_cast<short *>(block + point_bytes);
  glyph.outline.tags =
      reinterpret_cast<char *>(block + point_bytes + contour_bytes);
  // Ours to free, never FreeType's.
  glyph.outline.flags = source.flags & ~FT_OUTLINE_OWNER;
  // An empty outline (a space) has null arrays, which memcpy must not see.
  if (points > 0) {
    copy_points(glyph.outline.points, source.points, points, bitmap.corner);
    std::memcpy(glyph.outline.tags, source.tags, points);
  }
  if (contours > 0) {
    std::memcpy(glyph.outline.contours, source.contours, contour_bytes);
  }
  glyph.origin = bitmap.corner;
  glyph.owns_outline = true;
  return TT_Err_Ok;
}

TT_Error load_glyph(TT_Instance instance, TT_Glyph glyph,
                    unsigned short glyph_index, int load_flags) {
  if (instance == nullptr || glyph == nullptr) return TT_Err_Invalid_Handle;
  if (instance->face != glyph->face) return TT_Err_Invalid_Argument;
  glyph->drop_outline();
  FT_Face ft_face = instance->face->ft_face.get();
  if (glyph_index >= ft_face->num_glyphs) return TT_Err_Invalid_Glyph_Index;
  if (TT_Error error = activate(*instance)) return error;
  if (FT_Error error = FT_Load_Glyph(ft_face, glyph_index,
                                     freetype_load_flags(load_flags))) {
    return from_freetype(error);
  }
  const FT_GlyphSlot slot = ft_face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
    return TT_Err_Invalid_File_Format;
  FT_BBox cbox;
  FT_Outline_Get_CBox(&slot->outline, &cbox);
  if ((load_flags & TTLOAD_SCALE_GLYPH) != 0 &&
      absurdly_large(cbox, instance->size->metrics)) {
    return TT_Err_Glyph_Too_Large;
  }
  if (TT_Error error =
          copy_outline(*glyph, slot->outline, bitmap_place(cbox))) {
    glyph->drop_outline();
    return error;
  }
  glyph->cbox = cbox;
  glyph->metrics.bbox = box_of(cbox, is_hinted(load_flags));
  glyph->metrics.advance = slot->advance.x;
  return TT_Err_Ok;
}

TT_Error new_glyph(TT_Face face, TT_Glyph *glyph) {
  if (glyph == nullptr) return TT_Err_Invalid_Argument;
  *glyph = nullptr;
  if (face == nullptr) return TT_Err_Invalid_Handle;
  TTL_GlyphRec_ &record = face->glyphs.take();
  record.face = face;
  *glyph = &record;
  return TT_Err_Ok;
}

TT_Error get_glyph_metrics(TT_Glyph glyph, TT_Glyph_Metrics *metrics) {
  if (glyph == nullptr) return TT_Err_Invalid_Handle;
  if (metrics == nullptr) return TT_Err_Invalid_Argument;
  *metrics = glyph->metrics;
  return TT_Err_Ok;
}

}  // namespace
}  // namespace pelu::ttf

extern "C" {

TT_Error TT_New_Glyph(TT_Face face, TT_Glyph *glyph) {
  return pelu::ttf::guarded([&] { return pelu::ttf::new_glyph(face, glyph); });
}

TT_Error TT_Done_Glyph(TT_Glyph glyph) {
  if (glyph == nullptr) return TT_Err_Invalid_Handle;
  glyph->face->glyphs.give_back(*glyph);
  return TT_Err_Ok;
}

TT_Error TT_Load_Glyph(TT_Instance instance, TT_Glyph glyph,
                       unsigned short glyph_index, int load_flags) {
  return pelu::ttf::load_glyph(instance, glyph, glyph_index, load_flags);
}

TT_Error TT_Get_Glyph_Metrics(TT_Glyph glyph, TT_Glyph_Metrics *metrics) {
  return pelu::ttf::get_glyph_metrics(glyph, metrics);
}

}  // extern "C"
