// Where a text-out call meets the exported globals: the settings it reads
// when it begins, the results it leaves when it ends.
#include "text_call.h"

#include "pelu.h"

namespace pelu {
namespace {

// A map as the application finds it after the call: its geometry, and no
// buffer, since the call freed it.
TT_Raster_Map released(const TT_Raster_Map &map) {
  TT_Raster_Map left = map;
  left.bitmap = nullptr;
  return left;
}

void publish_line(const TextCall &call) {
  pnm_width = call.layout.width;
  pnm_height = call.layout.height;
  pnm_x_shift = call.layout.x_shift;
  pnm_y_shift = call.layout.y_shift;
  bit = released(call.line);
  if (call.grey()) small_bit = released(call.glyph_work);
}

}  // namespace

TextSettings current_settings() {
  return TextSettings{dpi, hinted != 0,
                      smooth != 0 ? PixelLayout::kGrey : PixelLayout::kMono,
                      border};
}

void publish_results(const TextCall &call) {
  // No engine object outlives a call.
  engine = nullptr;
  face = nullptr;
  instance = nullptr;
  glyphs = nullptr;
  if (call.reached >= Reached::kPointSizes) {
    ptsize = call.points.height;
    ptsizeW = call.points.width;
  }
  if (call.reached >= Reached::kFaceOpened) properties = call.properties;
  if (call.reached >= Reached::kLineLaidOut) publish_line(call);
  if (call.turn_set_up) r_bit = released(call.turned);
}

}  // namespace pelu
