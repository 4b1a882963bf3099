// The text-out workers: render one line of narrow or wide text with a
// TrueType font on the host, turn it if asked, and upload it as a graphic.
#ifndef PELU_FTSTRPNM_TEXTOUT_H
#define PELU_FTSTRPNM_TEXTOUT_H

#include <cwchar>

#include "pelu_tt.h"

namespace pelu {

// Longest wide text that is laid out; later characters are dropped.
inline constexpr int kWideTextLimit = 256;

// 1 when the graphic was sent; -1 when the engine, the face or an image
// could not be had (nothing sent) or the upload failed. Everything the call
// makes is released before it returns.
int Render_TTF(int x, int y, int height, const char *text,
               const char *font_path, int width, int rotation) noexcept;
int wRender_TTF(int x, int y, int height, const wchar_t *text,
                const char *font_path, int width, int rotation) noexcept;

// Point size at `dpi` dots per inch (above 0) for a size in printer dots,
// to the nearest point.
long long points_from_dots(int dots, int dpi);

// Turns a grey map (one level per byte) into the 1-bit layout in its own
// buffer: a pixel is set where its level is at least half the engine's top
// level. The map's `cols` and `size` then describe the 1-bit rows.
void grey_to_mono(TT_Raster_Map *map);

}  // namespace pelu

#endif
