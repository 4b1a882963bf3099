// The state of one text-out call, handed from step to step: the settings as
// they stood when the call began, its point sizes, the engine objects, the
// glyph table, the line's layout and the images. The exported globals are
// written from it once, when the call ends.
#ifndef PELU_FTSTRPNM_TEXT_CALL_H
#define PELU_FTSTRPNM_TEXT_CALL_H

#include "pelu_tt.h"
#include "raster_map.h"

namespace pelu {

// `dpi`, `hinted`, `smooth` and `border`, read once per call.
struct TextSettings {
  int dpi = 96;
  bool hinted = true;
  PixelLayout pixels = PixelLayout::kMono;
  int border = 0;
};

// The settings as the globals hold them now.
TextSettings current_settings();

// The character height and width in points: `ptsize` and `ptsizeW`.
struct PointSizes {
  int height = 0;
  int width = 0;
};

// The line's size and the pen's start in it, in pixels: `pnm_width`,
// `pnm_height`, `pnm_x_shift` and `pnm_y_shift`.
struct LineLayout {
  int width = 0;
  int height = 0;
  int x_shift = 0;
  int y_shift = 0;
};

// How far a call got, each stage including those before it. A call
// publishes the results of the stages it reached and leaves the other
// globals as the call before left them.
enum class Reached {
  kNothing,
  kPointSizes,   // the sizes were worked out
  kFaceOpened,   // the face opened and its properties were read
  kLineLaidOut,  // the line's layout is done and its images set up
};

struct TextCall {
  explicit TextCall(const TextSettings &start) : settings(start) {}

  const TextSettings settings;
  Reached reached = Reached::kNothing;
  PointSizes points;

  TT_Engine engine = nullptr;
  TT_Face face = nullptr;
  TT_Instance instance = nullptr;
  TT_Face_Properties properties{};
  TT_Glyph *glyphs = nullptr;  // 256 slots; null when there is no table

  LineLayout layout;
  TT_Raster_Map line{};        // the line image: `bit`
  TT_Raster_Map glyph_work{};  // one grey glyph at a time: `small_bit`
  TT_Raster_Map turned{};      // the line turned: `r_bit`
  bool turn_set_up = false;    // whether `turned` was set up

  bool grey() const { return settings.pixels == PixelLayout::kGrey; }
};

// Writes the results of `call` into the exported globals. The call has
// released its engine objects and images by then; the maps keep their
// geometry with a null `bitmap`.
void publish_results(const TextCall &call);

}  // namespace pelu

#endif
