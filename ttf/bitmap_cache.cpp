// The glyph's cached 1-bit bitmap. FreeType 2's rasteriser gives the same
// pixels for an outline moved by whole pixels, so one rendering serves every
// occurrence of the glyph in a line.
#include "bitmap_cache.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace pelu::ttf {
namespace {

constexpr long kPixel = 64;
// Larger glyphs are drawn straight into the map.
constexpr long kLargestSide = 1 << 14;
// Cached rows are whole 64-bit words, so that they are ORed in a word at a
// time.
constexpr long kWordBytes = 8;
// The largest bitmap kept room for at load: a glyph of 360 x 360 pixels.
constexpr long kLargestRoom = 16 << 10;

long floor_pixels(FT_Pos value) {
  return static_cast<long>(value >> 6);
}

long ceil_pixels(FT_Pos value) {
  return static_cast<long>((value + kPixel - 1) >> 6);
}

// The columns and rows of a glyph's box with a pixel of margin, relative to
// its origin: the margin keeps any pixel the rasteriser's drop-out control
// may set next to the outline's box. Rows count up from the bottom.
struct Extent {
  long left, width, bottom, rows;
};

Extent extent_of(const FT_BBox &box) {
  const long left = floor_pixels(box.xMin) - 1;
  const long bottom = floor_pixels(box.yMin) - 1;
  return Extent{left, ceil_pixels(box.xMax) + 1 - left, bottom,
                ceil_pixels(box.yMax) + 1 - bottom};
}

long pitch_of(const Extent &extent) {
  return (extent.width + kWordBytes * 8 - 1) / (kWordBytes * 8) * kWordBytes;
}

// Cleared room for the bitmap: the glyph's own block, or else a new one.
unsigned char *cleared_room(TTL_GlyphRec_ &glyph, long bytes,
                            std::unique_ptr<unsigned char[]> &own) {
  if (bytes <= glyph.bitmap_room) {
    std::memset(glyph.outline_storage.get(), 0, bytes);
    return glyph.outline_storage.get();
  }
  own.reset(new (std::nothrow) unsigned char[bytes]());
  return own.get();
}

// Rasterises rows [bottom, bottom + rows) of the glyph's extent, relative to
// its origin. A glyph that the map cuts at the top or bottom is rendered
// into exactly the rows it would be given in the map, so that drop-out
// control meets the same edges and sets the same pixels.
bool make_cached(TTL_GlyphRec_ &glyph, const Extent &extent, long bottom,
                 long rows) {
  if (extent.width > kLargestSide || rows > kLargestSide) return false;
  // The room is about to be overwritten: a failure leaves no bitmap.
  glyph.cached = CachedBitmap{};
  const long pitch = pitch_of(extent);
  std::unique_ptr<unsigned char[]> own;
  unsigned char *bits = cleared_room(glyph, pitch * rows, own);
  if (bits == nullptr) return false;

  FT_Bitmap target{};
  target.rows = static_cast<unsigned int>(rows);
  target.width = static_cast<unsigned int>(extent.width);
  target.pitch = static_cast<int>(pitch);
  target.buffer = bits;
  target.num_grays = 2;
  target.pixel_mode = FT_PIXEL_MODE_MONO;
  // The outline is kept moved to the corner of the whole extent; a cut
  // glyph's bitmap starts higher.
  const FT_Pos dy = glyph.origin.y - bottom * kPixel;
  if (dy != 0) FT_Outline_Translate(&glyph.outline, 0, dy);
  const FT_Error error = FT_Outline_Get_Bitmap(
      glyph.face->engine->library.get(), &glyph.outline, &target);
  if (dy != 0) FT_Outline_Translate(&glyph.outline, 0, -dy);
  if (error != 0) return false;

  glyph.cached = CachedBitmap{bits,
                              std::move(own),
                              extent.left,
                              bottom,
                              static_cast<int>(extent.width),
                              static_cast<int>(rows),
                              static_cast<int>(pitch)};
  return true;
}

// The map's bits are MSB first: a word taken big-endian has the leftmost
// pixel in its top bit, whatever the machine's byte order.
std::uint64_t big_endian(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap64(word);
  }
  return word;
}

std::uint64_t load_word(const unsigned char *bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return big_endian(word);
}

void or_word(unsigned char *bytes, std::uint64_t bits) {
  const std::uint64_t word = big_endian(load_word(bytes) | bits);
  std::memcpy(bytes, &word, sizeof word);
}

// ORs one cached row into a map row at pixel column `column`, byte by
// byte: each map byte takes the low bits of one cached byte and the high
// bits of the next. For a row that ends within a word of the map's end.
void or_row_bytes(const unsigned char *from, int width, unsigned char *to,
                  long column) {
  const long first = column / 8;
  const long last = (column + width - 1) / 8;
  const long bytes = (width + 7) / 8;
  const int shift = static_cast<int>(column % 8);
  unsigned int before = 0;
  for (long i = 0; i <= last - first; ++i) {
    const unsigned int byte = i < bytes ? from[i] : 0u;
    to[first + i] |=
        static_cast<unsigned char>((before << (8 - shift)) | (byte >> shift));
    before = byte;
  }
}

// The same a word at a time, `from` and `into` stepping by their pitches.
// Rows are 0 past the glyph's width, so the bytes of the map that the last
// word reaches beyond the glyph keep their value.
void or_rows_words(const unsigned char *from, int pitch, int rows,
                   unsigned char *into, int map_pitch, int shift) {
  const int words = pitch / static_cast<int>(kWordBytes);
  for (int r = 0; r < rows; ++r, from += pitch, into += map_pitch) {
    // The bits that a word pushes out to the right go to the next byte.
    unsigned int carried = 0;
    for (int i = 0; i < words; ++i) {
      const std::uint64_t word = load_word(from + kWordBytes * i);
      if (word == 0 && carried == 0) continue;
      or_word(into + kWordBytes * i,
              (static_cast<std::uint64_t>(carried) << 56) | (word >> shift));
      carried = static_cast<unsigned char>(word << (8 - shift));
    }
    into[kWordBytes * words] |= static_cast<unsigned char>(carried);
  }
}

// Whether pixels [column, column + width) of the map's rows [top_row,
// top_row + rows) are all clear.
bool area_is_clear(const TT_Raster_Map &map, long column, long width,
                   long top_row, long rows) {
  const long first = column / 8;
  const long last = (column + width - 1) / 8;
  const auto first_mask = static_cast<unsigned char>(0xFF >> (column % 8));
  const auto last_mask =
      static_cast<unsigned char>(0xFF << (7 - (column + width - 1) % 8));
  for (long r = top_row; r < top_row + rows; ++r) {
    const unsigned char *row = map.bitmap + r * static_cast<long>(map.cols);
    unsigned char set = 0;
    for (long i = first; i <= last; ++i) {
      unsigned char mask = 0xFF;
      if (i == first) mask &= first_mask;
      if (i == last) mask &= last_mask;
      set |= row[i] & mask;
    }
    if (set != 0) return false;
  }
  return true;
}

}  // namespace

bool draw_cached(TTL_GlyphRec_ &glyph, TT_Raster_Map &map, long x, long y) {
  const Extent extent = extent_of(glyph.cbox);
  const long column = x + extent.left;
  if (column < 0 || column + extent.width > map.width) return false;
  // The rows that the map gives the glyph, relative to its origin.
  const long bottom = std::max(extent.bottom, -y);
  const long rows =
      std::min(extent.bottom + extent.rows, map.rows - y) - bottom;
  if (rows <= 0) return false;
  const long top_row = map.rows - (y + bottom + rows);
  // Drop-out control looks at the pixels its target holds already, so a
  // glyph that the map cuts must come out as its outline drawn straight
  // into the map: its bitmap gives those pixels only where the map holds
  // none in its place yet.
  const bool cut = bottom != extent.bottom || rows != extent.rows;
  if (cut && !area_is_clear(map, column, extent.width, top_row, rows)) {
    return false;
  }
  const CachedBitmap &cached = glyph.cached;
  if ((cached.bits == nullptr || cached.bottom != bottom ||
       cached.rows != rows) &&
      !make_cached(glyph, extent, bottom, rows)) {
    return false;
  }
  const int words = cached.pitch / static_cast<int>(kWordBytes);
  unsigned char *top_left = map.bitmap + top_row * static_cast<long>(map.cols);
  // Whole words, and the byte of carry after them, stay within the row.
  if (column / 8 + kWordBytes * words < map.cols) {
    or_rows_words(cached.bits, cached.pitch, cached.rows, top_left + column / 8,
                  map.cols, static_cast<int>(column % 8));
    return true;
  }
  for (int r = 0; r < cached.rows; ++r) {
    or_row_bytes(cached.bits + static_cast<long>(r) * cached.pitch,
                 cached.width, top_left + static_cast<long>(r) * map.cols,
                 column);
  }
  return true;
}

BitmapPlace bitmap_place(const FT_BBox &box) {
  const Extent extent = extent_of(box);
  const long bytes = pitch_of(extent) * extent.rows;
  const bool kept = extent.width <= kLargestSide &&
                    extent.rows <= kLargestSide && bytes <= kLargestRoom;
  return BitmapPlace{kept ? bytes : 0,
                     FT_Vector{extent.left * kPixel, extent.bottom * kPixel}};
}

}  // namespace pelu::ttf
