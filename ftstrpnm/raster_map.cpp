// The four raster map operations.
#include "raster_map.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pelu {
namespace {

int bytes_per_row(int width, PixelLayout layout) {
  return layout == PixelLayout::kGrey ? width : (width + 7) / 8;
}

// The largest buffer of a map: far beyond any label, so only a font with
// absurd metrics asks for more, and such a font must not make one call take
// (and send) gigabytes.
constexpr long long kMaxBufferBytes = 64LL << 20;

// The buffer size, or -1 when rows x cols is negative or above the largest
// buffer, which no buffer is made for.
long buffer_size(int rows, int cols) {
  const long long size = static_cast<long long>(rows) * cols;
  return size < 0 || size > kMaxBufferBytes ? -1 : static_cast<long>(size);
}

}  // namespace

void Init_Raster_Map(TT_Raster_Map *map, int width, int rows,
                     PixelLayout layout) {
  map->rows = rows;
  map->width = static_cast<int>((static_cast<long long>(width) + 3) & ~3LL);
  map->flow = TT_Flow_Down;
  map->cols = bytes_per_row(map->width, layout);
  const long size = buffer_size(map->rows, map->cols);
  map->bitmap = size < 0 ? nullptr : new (std::nothrow) unsigned char[size];
  map->size = map->bitmap == nullptr ? 0 : size;
}

bool raster_map_too_large(const TT_Raster_Map &map) {
  return buffer_size(map.rows, map.cols) < 0;
}

void Done_Raster_Map(TT_Raster_Map *map) {
  delete[] map->bitmap;
  map->bitmap = nullptr;
}

void Clear_Raster_Map(TT_Raster_Map *map) {
  if (map->bitmap != nullptr) std::memset(map->bitmap, 0, map->size);
}

void Blit_Or(TT_Raster_Map *target, const TT_Raster_Map *source, int x_offset,
             int y_offset) {
  if (target->bitmap == nullptr || source->bitmap == nullptr) return;
  // Wide arithmetic: offsets near the int limits must not overflow.
  const long long dx = x_offset;
  const long long dy = y_offset;
  const long long first_column = dx < 0 ? -dx : 0;
  const long long first_row = dy < 0 ? -dy : 0;
  const long long column_end =
      std::min<long long>(target->cols - dx, source->cols);
  const long long row_end =
      std::min<long long>(target->rows - dy, source->rows);
  if (first_column >= column_end) return;
  const long long count = column_end - first_column;
  for (long long r = first_row; r < row_end; ++r) {
    const unsigned char *from =
        source->bitmap + r * source->cols + first_column;
    unsigned char *to =
        target->bitmap + (r + dy) * target->cols + first_column + dx;
    for (long long c = 0; c < count; ++c) to[c] |= from[c];
  }
}

}  // namespace pelu
