// Line layout and glyph drawing. Engine values are 26.6 pixels; whole
// pixels come from a division by 64 that truncates toward zero.
#include "layout.h"

#include "engine_table.h"
#include "glyph_set.h"
#include "raster_map.h"

namespace pelu {
namespace {

TT_Glyph_Metrics metrics_of(const EngineEntryPoints &engine_calls,
                            TT_Glyph glyph) {
  TT_Glyph_Metrics metrics{};
  engine_calls.Get_Glyph_Metrics(glyph, &metrics);
  return metrics;
}

int whole_pixels(long value_26_6) {
  return static_cast<int>(value_26_6 / 64);
}

void init_cleared(TT_Raster_Map *map, int width, int rows, PixelLayout layout) {
  Init_Raster_Map(map, width, rows, layout);
  if (map->bitmap != nullptr) Clear_Raster_Map(map);
}

template <class Text>
int line_advance(const TextCall &call, const Text &text) {
  int advance = 0;
  const EngineEntryPoints &engine_calls = engine_entry_points();
  for (int position = 0; position < text.length; ++position) {
    const TT_Glyph glyph = glyph_in_slot(call, text.slot(position));
    if (glyph != nullptr) {
      advance += whole_pixels(metrics_of(engine_calls, glyph).advance);
    }
  }
  return advance;
}

template <class Text>
void lay_out(TextCall &call, const Text &text) {
  engine_entry_points().Get_Face_Properties(call.face, &call.properties);
  TT_Instance_Metrics metrics{};
  engine_entry_points().Get_Instance_Metrics(call.instance, &metrics);
  const TT_Face_Properties &font = call.properties;
  const int units_per_em = font.header->Units_Per_EM;
  const int ascent = font.horizontal->Ascender * metrics.y_ppem / units_per_em;
  const int descent =
      font.horizontal->Descender * metrics.y_ppem / units_per_em;

  const int border = call.settings.border;
  LineLayout &layout = call.layout;
  layout.width = 2 * border + line_advance(call, text);
  layout.height = 2 * border + ascent - descent;
  layout.x_shift = border;
  layout.y_shift = border - descent;
  init_cleared(&call.line, layout.width, layout.height, call.settings.pixels);
  // Wide enough for any glyph of the face, with room for overhangs; it is
  // cleared before each glyph.
  if (call.grey()) {
    Init_Raster_Map(&call.glyph_work, metrics.x_ppem + 32, layout.height,
                    PixelLayout::kGrey);
  }
  call.reached = Reached::kLineLaidOut;
}

template <class Text>
void draw_line(TextCall &call, const Text &text) {
  int pen_x = call.layout.x_shift;
  const int pen_y = call.layout.y_shift;
  const EngineEntryPoints &engine_calls = engine_entry_points();
  for (int position = 0; position < text.length; ++position) {
    const TT_Glyph glyph = glyph_in_slot(call, text.slot(position));
    if (glyph == nullptr) continue;
    const TT_Glyph_Metrics metrics = metrics_of(engine_calls, glyph);
    Render_Glyph(call, glyph, pen_x, pen_y, &metrics);
    pen_x += whole_pixels(metrics.advance);
  }
}

// The grey path draws the glyph with the corner of its box, taken down to
// whole pixels, on the work map's bottom-left pixel, and ORs the work map
// into the line where that corner belongs.
void render_grey_glyph(TextCall &call, TT_Glyph glyph, int x, int y,
                       const TT_Glyph_Metrics &metrics) {
  const long x_min = metrics.bbox.xMin & -64;
  const long y_min = metrics.bbox.yMin & -64;
  Clear_Raster_Map(&call.glyph_work);
  engine_entry_points().Get_Glyph_Pixmap(glyph, &call.glyph_work, -x_min,
                                         -y_min);
  Blit_Or(&call.line, &call.glyph_work, x + whole_pixels(x_min),
          whole_pixels(-y_min) - y);
}

}  // namespace

void Init_Raster_Areas(TextCall &call, const char *text, int length) {
  lay_out(call, NarrowText{text, length});
}

void wInit_Raster_Areas(TextCall &call, const wchar_t *text, int length) {
  lay_out(call, WideText{text, length});
}

void Render_All_Glyphs(TextCall &call, const char *text, int length) {
  draw_line(call, NarrowText{text, length});
}

void wRender_All_Glyphs(TextCall &call, const wchar_t *text, int length) {
  draw_line(call, WideText{text, length});
}

void Render_Glyph(TextCall &call, TT_Glyph glyph, int x, int y,
                  const TT_Glyph_Metrics *metrics) {
  if (call.grey()) {
    render_grey_glyph(call, glyph, x, y, *metrics);
  } else {
    engine_entry_points().Get_Glyph_Bitmap(glyph, &call.line,
                                           static_cast<long>(x) * 64,
                                           static_cast<long>(y) * 64);
  }
}

void Done_Raster_Areas(TextCall &call) {
  Done_Raster_Map(&call.line);
  Done_Raster_Map(&call.turned);
  // Also for 1-bit drawing: a work map never set up holds no buffer.
  Done_Raster_Map(&call.glyph_work);
}

}  // namespace pelu
