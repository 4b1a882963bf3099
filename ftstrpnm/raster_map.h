// Raster maps: the images of the text renderer, 1-bit (MSB leftmost) or one
// grey byte per pixel. A map does not record its layout: whoever sets it up
// says which, and every user of the map takes the same.
#ifndef PELU_FTSTRPNM_RASTER_MAP_H
#define PELU_FTSTRPNM_RASTER_MAP_H

#include "pelu_tt.h"

namespace pelu {

enum class PixelLayout {
  kMono,  // 1 bit per pixel, the most significant bit leftmost
  kGrey,  // one grey level per byte
};

// Gives the map its geometry (width raised to a multiple of 4) and a new,
// uncleared buffer. When the buffer cannot be had, `bitmap` is null and
// `size` 0.
void Init_Raster_Map(TT_Raster_Map *map, int width, int rows,
                     PixelLayout layout);
// Whether Init_Raster_Map refused the map's geometry as too large (rather
// than failing to get its memory).
bool raster_map_too_large(const TT_Raster_Map &map);
// Frees the buffer and sets `bitmap` to null; harmless on a map without one.
void Done_Raster_Map(TT_Raster_Map *map);
// Sets every byte of the buffer to 0.
void Clear_Raster_Map(TT_Raster_Map *map);
// ORs `source` into `target` at (x_offset byte columns, y_offset rows),
// dropping whatever falls outside the target.
void Blit_Or(TT_Raster_Map *target, const TT_Raster_Map *source, int x_offset,
             int y_offset);

}  // namespace pelu

#endif
