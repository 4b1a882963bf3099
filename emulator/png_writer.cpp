#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cmath>

namespace pelu::emu {

namespace {

struct Output {
  std::vector<std::uint8_t> *png;
  std::string *error;
};

void append(png_structp png, png_bytep data, png_size_t length) {
  auto *output = static_cast<Output *>(png_get_io_ptr(png));
  output->png->insert(output->png->end(), data, data + length);
}

void flush(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto *output = static_cast<Output *>(png_get_error_ptr(png));
  *output->error = message;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Holds only trivially destructible locals, since libpng leaves it by
// longjmp on failure; `inverted` is a row of scratch space.
bool write_rows(png_structp png, png_infop info, const Canvas &canvas, int dpi,
                std::uint8_t *inverted) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(canvas.width()),
               png_uint_32(canvas.height()), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  auto per_metre = png_uint_32(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  // Labels are mostly white runs: no filter and the fastest deflate level
  // keep encoding cheap at little cost in size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  int stride = canvas.stride();
  for (int y = 0; y < canvas.height(); ++y) {
    const std::uint8_t *row = canvas.row(y);
    for (int i = 0; i < stride; ++i) inverted[i] = std::uint8_t(~row[i]);
    png_write_row(png, inverted);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool encode_png(const Canvas &canvas, int dpi, std::vector<std::uint8_t> &png,
                std::string &error) {
  if (canvas.width() == 0 || canvas.height() == 0) {
    error = "empty canvas";
    return false;
  }
  Output output{&png, &error};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output,
                                               on_error, on_warning);
  if (!writer) {
    error = "libpng out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(writer);
  std::vector<std::uint8_t> inverted(std::size_t(canvas.stride()));
  bool written = false;
  if (info) {
    png.clear();
    png_set_write_fn(writer, &output, append, flush);
    written = write_rows(writer, info, canvas, dpi, inverted.data());
  } else {
    error = "libpng out of memory";
  }
  png_destroy_write_struct(&writer, &info);
  return written;
}

}  // namespace pelu::emu
