// One text-out call from start to finish: engine, face, glyphs, line image,
// turn, upload, and the release of all of it on every way out.
#include "textout.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "builders.h"
#include "engine_table.h"
#include "error.h"
#include "gather.h"
#include "glyph_set.h"
#include "layout.h"
#include "pelu.h"
#include "raster_map.h"
#include "rotate.h"
#include "text_call.h"

namespace pelu {
namespace {

// Runs a release step when the scope ends, whichever way it ends.
template <class Release>
class Scoped {
 public:
  explicit Scoped(Release release) : release_(std::move(release)) {}
  ~Scoped() { release_(); }
  Scoped(const Scoped &) = delete;
  Scoped &operator=(const Scoped &) = delete;

 private:
  Release release_;
};

// The steps in which narrow and wide text differ: how the text is read.
struct NarrowSteps {
  using Char = char;
  static constexpr auto load = Load_Glyphs;
  static constexpr auto lay_out = Init_Raster_Areas;
  static constexpr auto draw = Render_All_Glyphs;
};

struct WideSteps {
  using Char = wchar_t;
  static constexpr auto load = wLoad_Glyphs;
  static constexpr auto lay_out = wInit_Raster_Areas;
  static constexpr auto draw = wRender_All_Glyphs;
};

// A map of no bytes needs no buffer; any other one must have got its own.
bool holds_buffer(const TT_Raster_Map &map) {
  return map.bitmap != nullptr || static_cast<long>(map.rows) * map.cols == 0;
}

bool line_images_held(const TextCall &call) {
  return holds_buffer(call.line) &&
         (!call.grey() || holds_buffer(call.glyph_work));
}

// Why an image the call needs could not be had.
int fail_image(const TT_Raster_Map &map) {
  if (raster_map_too_large(map)) {
    return fail(PELU_ERR_GLYPH_TOO_LARGE,
                "glyph too large to draw: the image would be %d x %d pixels",
                map.width, map.rows);
  }
  return fail(PELU_ERR_NO_MEMORY, "no memory for a %d x %d pixel text image",
              map.width, map.rows);
}

int fail_line_images(const TextCall &call) {
  return fail_image(holds_buffer(call.line) ? call.glyph_work : call.line);
}

bool fits_int(long long value) {
  return value >= std::numeric_limits<int>::min() &&
         value <= std::numeric_limits<int>::max();
}

int mono_cols(int width) {
  return (width + 7) / 8;
}

// A grey map's buffer is at least as large as the 1-bit rows of the same
// geometry, so the 1-bit image can live in it.
void describe_as_mono(TT_Raster_Map *map) {
  map->cols = mono_cols(map->width);
  map->size = static_cast<long>(map->rows) * map->cols;
}

// Sets up the turned image cleared and 1-bit, whatever the call draws in,
// since the line it receives is 1-bit by then.
bool set_up_turned(TextCall &call, int width, int rows) {
  Init_Raster_Map(&call.turned, width, rows, call.settings.pixels);
  call.turn_set_up = true;
  if (call.grey()) describe_as_mono(&call.turned);
  if (!holds_buffer(call.turned)) return false;
  if (call.turned.bitmap != nullptr) Clear_Raster_Map(&call.turned);
  return true;
}

// The image to upload for a rotation value: the line turned for 90, 180
// and 270, the line itself for any other value; null when the turned image
// cannot be had.
const TT_Raster_Map *image_to_send(TextCall &call, int rotation) {
  decltype(&bitRotate90) rotate = nullptr;
  bool quarter_turn = true;
  switch (rotation) {
    case 90:
      rotate = bitRotate90;
      break;
    case 270:
      rotate = bitRotate270;
      break;
    case 180:
      rotate = bitRotate180;
      quarter_turn = false;
      break;
    default:
      return &call.line;
  }
  const TT_Raster_Map &line = call.line;
  const bool held = quarter_turn ? set_up_turned(call, line.rows, line.width)
                                 : set_up_turned(call, line.width, line.rows);
  if (!held) return nullptr;
  rotate(line.width, line.rows, line.bitmap, call.turned.cols,
         call.turned.bitmap);
  return &call.turned;
}

int fail_null_text() {
  return fail(PELU_ERR_BAD_ARGUMENT,
              "the text or the font path is a null "
              "pointer");
}

// The point sizes for a size in dots, or why there are none: the point
// arithmetic divides by the resolution, and a size below zero has no glyphs
// to draw.
int work_out_points(TextCall &call, int height, int width) {
  const int dots_per_inch = call.settings.dpi;
  if (dots_per_inch <= 0) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "dpi is %d; text sizes need a resolution above 0",
                dots_per_inch);
  }
  if (height < 0 || width < 0) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "text size is negative: height %d, width %d", height, width);
  }
  const long long height_points = points_from_dots(height, dots_per_inch);
  const long long width_points = points_from_dots(width, dots_per_inch);
  if (!fits_int(height_points) || !fits_int(width_points)) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "text size of %d x %d dots is too large at %d dpi", width,
                height, dots_per_inch);
  }
  call.points = {static_cast<int>(height_points),
                 static_cast<int>(width_points)};
  call.reached = Reached::kPointSizes;
  return 0;
}

int start_engine(TextCall &call) {
  if (const char *why = engine_unavailable_reason()) {
    return fail(PELU_ERR_ENGINE, "%s", why);
  }
  if (const TT_Error error = engine_entry_points().Init_FreeType(&call.engine);
      error != 0) {
    call.engine = nullptr;
    return fail_engine_call(error, "starting the engine");
  }
  return 0;
}

void stop_engine(TextCall &call) {
  engine_entry_points().Done_FreeType(call.engine);
  call.engine = nullptr;
}

// Every step of one call, each handing the call's record to the next; all
// that a step makes is released when the steps end, whichever way.
template <class Steps>
int render_steps(TextCall &call, int x, int y, int height,
                 const typename Steps::Char *text, int length,
                 const char *font_path, int width, int rotation) {
  if (work_out_points(call, height, width) != 0) return -1;
  if (start_engine(call) != 0) return -1;
  const Scoped engine_release([&call] { stop_engine(call); });
  if (Init_Face(call, font_path) != 0) return -1;
  const Scoped face_release([&call] { Done_Face(call); });

  Steps::load(call, text, length);
  const Scoped glyphs_release([&call] { Done_Glyphs(call); });
  if (call.glyphs == nullptr) {
    return fail(PELU_ERR_NO_MEMORY, "no memory for the glyphs of the text");
  }

  Steps::lay_out(call, text, length);
  const Scoped images_release([&call] { Done_Raster_Areas(call); });
  if (!line_images_held(call)) return fail_line_images(call);
  Steps::draw(call, text, length);
  if (call.grey()) grey_to_mono(&call.line);

  const TT_Raster_Map *image = image_to_send(call, rotation);
  if (image == nullptr) return fail_image(call.turned);
  return upload_graphic(x, y, image->bitmap, image->width, image->rows);
}

// The settings are read once, as the call begins; the results are
// published once, after everything the call made is released.
template <class Steps>
int render_text(int x, int y, int height, const typename Steps::Char *text,
                int length, const char *font_path, int width, int rotation) {
  TextCall call(current_settings());
  const int result = render_steps<Steps>(call, x, y, height, text, length,
                                         font_path, width, rotation);
  publish_results(call);
  return result;
}

}  // namespace

// In 64 bits, so that no size overflows; within the range of int the
// result is that of the plain int arithmetic.
long long points_from_dots(int dots, int dpi) {
  return (static_cast<long long>(dots) * 72 + dpi / 2) / dpi;
}

void grey_to_mono(TT_Raster_Map *map) {
  const int grey_cols = map->cols;
  const int mono_columns = mono_cols(map->width);
  unsigned char *pixels = map->bitmap;
  // Row r of the 1-bit image starts at r * mono_columns, never after the
  // grey row r it is made from, and each byte is written only after its
  // eight grey pixels have been read, so the packing can run in place.
  for (int row = 0; row < map->rows; ++row) {
    const unsigned char *grey = pixels + static_cast<long>(row) * grey_cols;
    unsigned char *mono = pixels + static_cast<long>(row) * mono_columns;
    for (int column = 0; column < mono_columns; ++column) {
      unsigned char packed = 0;
      const int first = column * 8;
      const int end = std::min(first + 8, map->width);
      for (int pixel = first; pixel < end; ++pixel) {
        if (grey[pixel] * 2 >= TT_PIXMAP_TOP_LEVEL) {
          packed |= static_cast<unsigned char>(0x80 >> (pixel - first));
        }
      }
      mono[column] = packed;
    }
  }
  describe_as_mono(map);
}

int Render_TTF(int x, int y, int height, const char *text,
               const char *font_path, int width, int rotation) noexcept {
  if (text == nullptr || font_path == nullptr) return fail_null_text();
  const int length = static_cast<int>(std::strlen(text));
  return render_text<NarrowSteps>(x, y, height, text, length, font_path, width,
                                  rotation);
}

int wRender_TTF(int x, int y, int height, const wchar_t *text,
                const char *font_path, int width, int rotation) noexcept {
  if (text == nullptr || font_path == nullptr) return fail_null_text();
  const int length =
      static_cast<int>(std::min<size_t>(std::wcslen(text), kWideTextLimit));
  return render_text<WideSteps>(x, y, height, text, length, font_path, width,
                                rotation);
}

}  // namespace pelu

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
