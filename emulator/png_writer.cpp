#include "png_writer.h"

#include <libdeflate.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <memory>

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

struct CompressorDeleter {
  void operator()(libdeflate_compressor *compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

// The image data as PNG stores it: each row led by its filter type (none:
// labels are mostly white runs, which deflate takes as they are) and
// inverted, since PNG's grey 0 is black.
void filter_rows(const Canvas &canvas, std::vector<std::uint8_t> &rows) {
  auto stride = std::size_t(canvas.stride());
  rows.resize((stride + 1) * std::size_t(canvas.height()));
  std::uint8_t *at = rows.data();
  for (int y = 0; y < canvas.height(); ++y) {
    *at++ = PNG_FILTER_VALUE_NONE;
    const std::uint8_t *row = canvas.row(y);
    for (std::size_t i = 0; i < stride; ++i) *at++ = std::uint8_t(~row[i]);
  }
}

// The zlib stream of the image data. libdeflate's fastest level is both
// quicker and smaller than zlib's on label images (about 1.7 times and
// 15 %), and encoding every label is on the printer's path.
bool deflate_rows(const std::vector<std::uint8_t> &rows,
                  std::vector<std::uint8_t> &stream) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter>
      compressor(libdeflate_alloc_compressor(1));
  if (!compressor) return false;
  stream.resize(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
  std::size_t length = libdeflate_zlib_compress(
      compressor.get(), rows.data(), rows.size(), stream.data(), stream.size());
  stream.resize(length);
  return length > 0;
}

// Holds only trivially destructible locals, since libpng leaves it by
// longjmp on failure. libpng writes the signature and every chunk; the
// image data go in as one IDAT chunk already deflated.
bool write_png(png_structp png, png_infop info, const Canvas &canvas, int dpi,
               const std::uint8_t *image_data, std::size_t length) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, png_uint_32(canvas.width()),
               png_uint_32(canvas.height()), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  auto per_metre = png_uint_32(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), image_data,
                  length);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

bool encode_png(const Canvas &canvas, int dpi, std::vector<std::uint8_t> &png,
                std::string &error) {
  if (canvas.width() == 0 || canvas.height() == 0) {
    error = "empty canvas";
    return false;
  }
  // Kept from label to label: fresh buffers this large would come from
  // the system each time, zeroed page by page.
  thread_local std::vector<std::uint8_t> rows, image_data;
  filter_rows(canvas, rows);
  if (!deflate_rows(rows, image_data)) {
    error = "cannot compress the image";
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
  bool written = false;
  if (info) {
    png.clear();
    png_set_write_fn(writer, &output, append, flush);
    written = write_png(writer, info, canvas, dpi, image_data.data(),
                        image_data.size());
  } else {
    error = "libpng out of memory";
  }
  png_destroy_write_struct(&writer, &info);
  return written;
}

}  // namespace pelu::emu
