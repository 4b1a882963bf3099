// Line layout and glyph drawing. Engine values are 26.6 pixels; whole
// pixels come from a division by 64 that truncates toward zero.
#include "layout.h"

#include "engine_table.h"
#include "glyph_set.h"
#include "raster_map.h"

namespace pelu {
namespace {

TT_Glyph_Metrics Metrics_Of(const tt::EntryPoints &engine_calls,
                            TT_Glyph glyph) {
  TT_Glyph_Metrics metrics{};
  engine_calls.Get_Glyph_Metrics(glyph, &metrics);
  return metrics;
}

int Whole_Pixels(long value_26_6) {
  return static_cast<int>(value_26_6 / 64);
}

void Init_Cleared(TT_Raster_Map *map, int width, int rows) {
  Init_Raster_Map(map, width, rows);
  if (map->bitmap != nullptr) Clear_Raster_Map(map);
}

template <class Text>
int Line_Advance(const Text &text) {
  int advance = 0;
  const tt::EntryPoints &engine_calls = tt::entry_points();
  for (int position = 0; position < text.length; ++position) {
    const TT_Glyph glyph = Glyph_In_Slot(text.slot(position));
    if (glyph != nullptr) {
      advance += Whole_Pixels(Metrics_Of(engine_calls, glyph).advance);
    }
  }
  return advance;
}

template <class Text>
void Lay_Out(const Text &text) {
  tt::entry_points().Get_Face_Properties(face, &properties);
  TT_Instance_Metrics metrics{};
  tt::entry_points().Get_Instance_Metrics(instance, &metrics);
  const int units_per_em = properties.header->Units_Per_EM;
  const int ascent =
      properties.horizontal->Ascender * metrics.y_ppem / units_per_em;
  const int descent =
      properties.horizontal->Descender * metrics.y_ppem / units_per_em;

  pnm_width = 2 * border + Line_Advance(text);
  pnm_height = 2 * border + ascent - descent;
  Init_Cleared(&bit, pnm_width, pnm_height);
  pnm_x_shift = border;
  pnm_y_shift = border - descent;
  // Wide enough for any glyph of the face, with room for overhangs; it is
  // cleared before each glyph.
  if (smooth != 0) Init_Raster_Map(&small_bit, metrics.x_ppem + 32, pnm_height);
}

template <class Text>
void Draw_Line(const Text &text) {
  int pen_x = pnm_x_shift;
  const int pen_y = pnm_y_shift;
  const tt::EntryPoints &engine_calls = tt::entry_points();
  for (int position = 0; position < text.length; ++position) {
    const TT_Glyph glyph = Glyph_In_Slot(text.slot(position));
    if (glyph == nullptr) continue;
    const TT_Glyph_Metrics metrics = Metrics_Of(engine_calls, glyph);
    Render_Glyph(glyph, pen_x, pen_y, &metrics);
    pen_x += Whole_Pixels(metrics.advance);
  }
}

// The grey path draws the glyph with the corner of its box, taken down to
// whole pixels, on the work map's bottom-left pixel, and ORs the work map
// into the line where that corner belongs.
void Render_Grey_Glyph(TT_Glyph glyph, int x, int y,
                       const TT_Glyph_Metrics &metrics) {
  const long x_min = metrics.bbox.xMin & -64;
  const long y_min = metrics.bbox.yMin & -64;
  Clear_Raster_Map(&small_bit);
  tt::entry_points().Get_Glyph_Pixmap(glyph, &small_bit, -x_min, -y_min);
  Blit_Or(&bit, &small_bit, x + Whole_Pixels(x_min), Whole_Pixels(-y_min) - y);
}

}  // namespace

void Init_Raster_Areas(const char *text, int length) {
  Lay_Out(NarrowText{text, length});
}

void wInit_Raster_Areas(const wchar_t *text, int length) {
  Lay_Out(WideText{text, length});
}

void Render_All_Glyphs(const char *text, int length) {
  Draw_Line(NarrowText{text, length});
}

void wRender_All_Glyphs(const wchar_t *text, int length) {
  Draw_Line(WideText{text, length});
}

void Render_Glyph(TT_Glyph glyph, int x, int y,
                  const TT_Glyph_Metrics *metrics) {
  if (smooth != 0) {
    Render_Grey_Glyph(glyph, x, y, *metrics);
  } else {
    tt::entry_points().Get_Glyph_Bitmap(glyph, &bit, static_cast<long>(x) * 64,
                                        static_cast<long>(y) * 64);
  }
}

void Done_Raster_Areas() {
  Done_Raster_Map(&bit);
  Done_Raster_Map(&r_bit);
  // Also without `smooth`: a work map never set up holds no buffer.
  Done_Raster_Map(&small_bit);
}

}  // namespace pelu
