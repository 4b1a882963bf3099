// Exported state of the host TrueType rasteriser and its text-out calls.
#include "pelu.h"

#include "textout.h"
#include "gather.h"

TT_Raster_Map bit = {};
TT_Raster_Map small_bit = {};
TT_Raster_Map r_bit = {};

TT_Engine engine = nullptr;
TT_Face face = nullptr;
TT_Instance instance = nullptr;
TT_Face_Properties properties = {};
TT_Glyph *glyphs = nullptr;
int hinted = 1;
int dpi = 96;
int ptsize = 12;
int ptsizeW = 12;

int border = 0;
int smooth = 0;
int pnm_width = 0;
int pnm_height = 0;
int pnm_x_shift = 0;
int pnm_y_shift = 0;

// The front ends take the font path before the text, the workers the text
// before the font path; both orders are part of the interface.
int ecTextOut(int x, int y, int size, const char *font_path, const char *text) {
  return pelu::gathered(
      [&] { return pelu::Render_TTF(x, y, size, text, font_path, size, 0); });
}

int ecTextOutR(int x, int y, int height, const char *font_path,
               const char *text, int width, int rotation) {
  return pelu::gathered([&] {
    return pelu::Render_TTF(x, y, height, text, font_path, width, rotation);
  });
}

int ecTextOutW(int x, int y, int size, const char *font_path,
               const wchar_t *text) {
  return pelu::gathered(
      [&] { return pelu::wRender_TTF(x, y, size, text, font_path, size, 0); });
}

int ecTextOutRW(int x, int y, int height, const char *font_path,
                const wchar_t *text, int width, int rotation) {
  return pelu::gathered([&] {
    return pelu::wRender_TTF(x, y, height, text, font_path, width, rotation);
  });
}

int Render_TTF(int x, int y, int height, const char *text,
               const char *font_path, int width, int rotation) {
  return pelu::gathered([&] {
    return pelu::Render_TTF(x, y, height, text, font_path, width, rotation);
  });
}

int wRender_TTF(int x, int y, int height, const wchar_t *text,
                const char *font_path, int width, int rotation) {
  return pelu::gathered([&] {
    return pelu::wRender_TTF(x, y, height, text, font_path, width, rotation);
  });
}
