// Laying out one line of text on one baseline and drawing its glyphs into
// the call's line image.
#ifndef PELU_FTSTRPNM_LAYOUT_H
#define PELU_FTSTRPNM_LAYOUT_H

#include <cwchar>

#include "pelu_tt.h"
#include "text_call.h"

namespace pelu {

// Work out the line's layout, set up the line image cleared, and for grey
// drawing the glyph work map. A map whose buffer cannot be had keeps a null
// `bitmap`.
void Init_Raster_Areas(TextCall &call, const char *text, int length);
void wInit_Raster_Areas(TextCall &call, const wchar_t *text, int length);

// Draw every glyph of the line into the line image, the pen moving by whole
// pixels.
void Render_All_Glyphs(TextCall &call, const char *text, int length);
void wRender_All_Glyphs(TextCall &call, const wchar_t *text, int length);

// Draws one glyph with its origin at pixel (x, y) of the line image, y
// counted up from the bottom row.
void Render_Glyph(TextCall &call, TT_Glyph glyph, int x, int y,
                  const TT_Glyph_Metrics *metrics);

// Frees the buffers of the line image, the turned image and the work map.
void Done_Raster_Areas(TextCall &call);

}  // namespace pelu

#endif
