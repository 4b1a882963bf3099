/*
 * Decodes a PNG from an open stream into one grey byte per pixel, using libpng's low-level calls.
 * The signature and the header's size are checked first, then the transformations are set, and
 * only then is the pixel buffer allocated and filled. Errors raised inside libpng jump back to the
 * setjmp point, with their text already in the caller's string.
 */
#include "png_reader.h"

#include <png.h>

#include <cmath>
#include <csetjmp>

namespace pelucups {
namespace {

struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string *error = nullptr;
  // Runs on each return from read_png, early ones included; libpng accepts pointers that are still
  // null here.
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng's errors end in a longjmp back to read_png; the message is kept.
void on_error(png_structp png, png_const_charp message) {
  auto *reader = static_cast<Reader *>(png_get_error_ptr(png));
  *reader->error = message ? message : "unreadable PNG";
  // libpng requires that an error handler does not return to it.
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

int pixels_per_inch(png_structp png, png_infop info) {
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (!png_get_pHYs(png, info, &x, &y, &unit) || unit != PNG_RESOLUTION_METER)
    return 0;
  // Dots per metre to dots per inch: 11811 gives 299.9994, which rounds to 300 where truncation
  // would give 299.
  return static_cast<int>(std::lround(x * 0.0254));
}

// Any colour type and depth to one grey byte per pixel, composited on white.
void ask_for_grey(png_structp png, png_infop info) {
  png_set_expand(png);
  png_set_strip_16(png);
  png_byte type = png_get_color_type(png, info);
  if (type & PNG_COLOR_MASK_COLOR || type == PNG_COLOR_TYPE_PALETTE)
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  png_color_16 white{0, 255, 255, 255, 255};
  png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0,
                           PNG_FP_1);
  png_set_interlace_handling(png);
}

}  // namespace

bool read_png(FILE *file, GreyImage &image, std::string &error) {
  Reader reader;
  reader.error = &error;
  std::vector<png_bytep> rows;  // before setjmp: a longjmp skips no destructor
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_error,
                                      on_warning);
  if (reader.png) reader.info = png_create_info_struct(reader.png);
  if (!reader.info) {
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(reader.png))) return false;
  png_byte signature[8] = {};
  if (fread(signature, 1, sizeof signature, file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    error = "not a PNG file";
    return false;
  }
  png_init_io(reader.png, file);
  // The eight signature bytes are already consumed, so libpng must not expect them again.
  png_set_sig_bytes(reader.png, sizeof signature);
  png_set_user_limits(reader.png, kLargestImageSide, kLargestImageSide);
  png_read_info(reader.png, reader.info);
  png_uint_32 width = png_get_image_width(reader.png, reader.info);
  png_uint_32 height = png_get_image_height(reader.png, reader.info);
  // The side limits alone would still admit 16384 x 16384, four times the pixel limit.
  if (static_cast<unsigned long>(width) * height > kLargestImagePixels) {
    error = "the image has more pixels than a label can use";
    return false;
  }
  image.pixels_per_inch = pixels_per_inch(reader.png, reader.info);
  ask_for_grey(reader.png, reader.info);
  png_read_update_info(reader.png, reader.info);
  // Each row pointer has room for exactly width bytes, so any other layout would write past its
  // row.
  if (png_get_channels(reader.png, reader.info) != 1 ||
      png_get_bit_depth(reader.png, reader.info) != 8) {
    error = "unsupported pixel layout";
    return false;
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.grey.assign(static_cast<size_t>(width) * height, 255);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = &image.grey[static_cast<size_t>(y) * width];
  png_read_image(reader.png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails, with image already
  // filled.
  png_read_end(reader.png, nullptr);
  return true;
}

}  // namespace pelucups
