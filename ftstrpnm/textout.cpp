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
#include "glyph_set.h"
#include "layout.h"
#include "raster_map.h"
#include "rotate.h"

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
bool Holds_Buffer(const TT_Raster_Map &map) {
  return map.bitmap != nullptr || static_cast<long>(map.rows) * map.cols == 0;
}

bool Line_Images_Held() {
  return Holds_Buffer(bit) && (smooth == 0 || Holds_Buffer(small_bit));
}

// Why an image the call needs could not be had.
int Fail_Image(const TT_Raster_Map &map) {
  if (Raster_Map_Too_Large(map)) {
    return fail(PELU_ERR_GLYPH_TOO_LARGE,
                "glyph too large to draw: the image would be %d x %d pixels",
                map.width, map.rows);
  }
  return fail(PELU_ERR_NO_MEMORY, "no memory for a %d x %d pixel text image",
              map.width, map.rows);
}

int Fail_Line_Images() {
  return Fail_Image(Holds_Buffer(bit) ? small_bit : bit);
}

bool Fits_Int(long long value) {
  return value >= std::numeric_limits<int>::min() &&
         value <= std::numeric_limits<int>::max();
}

int Mono_Cols(int width) {
  return (width + 7) / 8;
}

// A grey map's buffer is at least as large as the 1-bit rows of the same
// geometry, so the 1-bit image can live in it.
void Describe_As_Mono(TT_Raster_Map *map) {
  map->cols = Mono_Cols(map->width);
  map->size = static_cast<long>(map->rows) * map->cols;
}

// Sets up `r_bit` cleared and 1-bit, whatever `smooth` holds, since the
// line it receives is 1-bit by then.
bool Set_Up_Turned(int width, int rows) {
  Init_Raster_Map(&r_bit, width, rows);
  if (smooth != 0) Describe_As_Mono(&r_bit);
  if (!Holds_Buffer(r_bit)) return false;
  if (r_bit.bitmap != nullptr) Clear_Raster_Map(&r_bit);
  return true;
}

// The image to upload for a rotation value: `r_bit` turned from the line
// for 90, 180 and 270, the line itself for any other value; null when the
// turned image cannot be had.
const TT_Raster_Map *Image_To_Send(int rotation) {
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
      return &bit;
  }
  const bool held = quarter_turn ? Set_Up_Turned(bit.rows, bit.width)
                                 : Set_Up_Turned(bit.width, bit.rows);
  if (!held) return nullptr;
  rotate(bit.width, bit.rows, bit.bitmap, r_bit.cols, r_bit.bitmap);
  return &r_bit;
}

int Fail_Null_Text() {
  return fail(PELU_ERR_BAD_ARGUMENT,
              "the text or the font path is a null "
              "pointer");
}

template <class Steps>
int Render_Text(int x, int y, int height, const typename Steps::Char *text,
                int length, const char *font_path, int width, int rotation) {
  // The point arithmetic divides by the resolution, and a size below zero
  // has no glyphs to draw.
  if (dpi <= 0) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "dpi is %d; text sizes need a resolution above 0", dpi);
  }
  if (height < 0 || width < 0) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "text size is negative: height %d, width %d", height, width);
  }
  const long long height_points = Points_From_Dots(height);
  const long long width_points = Points_From_Dots(width);
  if (!Fits_Int(height_points) || !Fits_Int(width_points)) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "text size of %d x %d dots is too large at %d dpi", width,
                height, dpi);
  }
  ptsize = static_cast<int>(height_points);
  ptsizeW = static_cast<int>(width_points);

  if (const char *why = tt::unavailable_reason()) {
    return fail(PELU_ERR_ENGINE, "%s", why);
  }
  if (const TT_Error error = tt::entry_points().Init_FreeType(&engine);
      error != 0) {
    engine = nullptr;
    return tt::fail_engine_call(error, "starting the engine");
  }
  const Scoped engine_release([] {
    tt::entry_points().Done_FreeType(engine);
    engine = nullptr;
  });
  if (Init_Face(font_path) != 0) return -1;
  const Scoped face_release([] { Done_Face(); });

  Steps::load(text, length);
  const Scoped glyphs_release([] { Done_Glyphs(); });
  if (glyphs == nullptr) {
    return fail(PELU_ERR_NO_MEMORY, "no memory for the glyphs of the text");
  }

  Steps::lay_out(text, length);
  const Scoped images_release([] { Done_Raster_Areas(); });
  if (!Line_Images_Held()) return Fail_Line_Images();
  Steps::draw(text, length);
  if (smooth != 0) Grey_To_Mono(&bit);

  const TT_Raster_Map *image = Image_To_Send(rotation);
  if (image == nullptr) return Fail_Image(r_bit);
  return upload_graphic(x, y, image->bitmap, image->width, image->rows);
}

}  // namespace

// In 64 bits, so that no size overflows; within the range of int the
// result is that of the plain int arithmetic.
long long Points_From_Dots(int dots) {
  return (static_cast<long long>(dots) * 72 + dpi / 2) / dpi;
}

void Grey_To_Mono(TT_Raster_Map *map) {
  const int grey_cols = map->cols;
  const int mono_cols = Mono_Cols(map->width);
  unsigned char *pixels = map->bitmap;
  // Row r of the 1-bit image starts at r * mono_cols, never after the grey
  // row r it is made from, and each byte is written only after its eight
  // grey pixels have been read, so the packing can run in place.
  for (int row = 0; row < map->rows; ++row) {
    const unsigned char *grey = pixels + static_cast<long>(row) * grey_cols;
    unsigned char *mono = pixels + static_cast<long>(row) * mono_cols;
    for (int column = 0; column < mono_cols; ++column) {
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
  Describe_As_Mono(map);
}

int Render_TTF(int x, int y, int height, const char *text,
               const char *font_path, int width, int rotation) noexcept {
  if (text == nullptr || font_path == nullptr) return Fail_Null_Text();
  const int length = static_cast<int>(std::strlen(text));
  return Render_Text<NarrowSteps>(x, y, height, text, length, font_path, width,
                                  rotation);
}

int wRender_TTF(int x, int y, int height, const wchar_t *text,
                const char *font_path, int width, int rotation) noexcept {
  if (text == nullptr || font_path == nullptr) return Fail_Null_Text();
  const int length =
      static_cast<int>(std::min<size_t>(std::wcslen(text), kWideTextLimit));
  return Render_Text<WideSteps>(x, y, height, text, length, font_path, width,
                                rotation);
}

}  // namespace pelu
