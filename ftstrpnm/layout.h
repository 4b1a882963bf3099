// Laying out one line of text on one baseline and drawing its glyphs into
// the line image `bit`.
#ifndef PELU_FTSTRPNM_LAYOUT_H
#define PELU_FTSTRPNM_LAYOUT_H

#include <cwchar>

#include "pelu.h"

namespace pelu {

// Work out the line's size into pnm_width, pnm_height, pnm_x_shift and
// pnm_y_shift, set up `bit` cleared, and with `smooth` the grey work map
// `small_bit`. A map whose buffer cannot be had keeps a null `bitmap`.
void Init_Raster_Areas(const char *text, int length);
void wInit_Raster_Areas(const wchar_t *text, int length);

// Draw every glyph of the line into `bit`, the pen moving by whole pixels.
void Render_All_Glyphs(const char *text, int length);
void wRender_All_Glyphs(const wchar_t *text, int length);

// Draws one glyph with its origin at pixel (x, y) of `bit`, y counted up
// from the bottom row.
void Render_Glyph(TT_Glyph glyph, int x, int y,
                  const TT_Glyph_Metrics *metrics);

// Frees the buffers of `bit`, `r_bit` and `small_bit`.
void Done_Raster_Areas();

}  // namespace pelu

#endif
