/*
 * Brings canvases and PNG files into one form, a packed picture with one grey byte per pixel, so
 * that tests can compare them byte for byte. Both load_png overloads differ only in how they open
 * the source and share finish_reading for the decoding. The same picture can be handed to zbar,
 * which reads the bar codes in it.
 */
#include "image_helpers.h"

#include <png.h>
#include <zbar.h>

#include <memory>

namespace pelu::test {

// zbar's C interface sits in a namespace of its own under C++.
using namespace zbar;

Image from_canvas(const emu::Canvas &canvas) {
  Image image{canvas.width(), canvas.height(), {}};
  image.grey.resize(std::size_t(image.width) * std::size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.grey[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
          canvas.black(x, y) ? 0 : 255;
  return image;
}

namespace {

// The caller must have begun the read, which fills in width and height. Asking for plain grey
// makes libpng convert whatever the file holds to one byte per pixel.
std::optional<Image> finish_reading(png_image &reader) {
  reader.format = PNG_FORMAT_GRAY;
  Image image{int(reader.width), int(reader.height), {}};
  image.grey.resize(PNG_IMAGE_SIZE(reader));
  // A row stride of 0 means rows packed without padding, the layout Image::black indexes.
  if (!png_image_finish_read(&reader, nullptr, image.grey.data(), 0, nullptr)) {
    png_image_free(&reader);
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<Image> load_png(const std::filesystem::path &path) {
  // libpng checks the version field when the read begins, so the struct is zeroed and the version
  // set first.
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str()))
    return std::nullopt;
  return finish_reading(reader);
}

std::optional<Image> load_png(const std::vector<std::uint8_t> &bytes) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size()))
    return std::nullopt;
  return finish_reading(reader);
}

std::vector<Decoded> decode(const Image &image) {
  // The deleters release the zbar objects on both return paths. picture is declared later and so
  // is destroyed before the scanner.
  std::unique_ptr<zbar_image_scanner_t, void (*)(zbar_image_scanner_t *)>
      scanner(zbar_image_scanner_create(), zbar_image_scanner_destroy);
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
  // Binary mode stops zbar from converting the data to another character set, so tests see the
  // bytes that were encoded.
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_BINARY, 1);
  std::unique_ptr<zbar_image_t, void (*)(zbar_image_t *)> picture(
      zbar_image_create(), zbar_image_destroy);
  zbar_image_set_format(picture.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(picture.get(), unsigned(image.width),
                      unsigned(image.height));
  // With no cleanup handler zbar borrows the pixels and does not free them. The image outlives
  // picture, which is gone when this function returns.
  zbar_image_set_data(picture.get(), image.grey.data(), image.grey.size(),
                      nullptr);
  std::vector<Decoded> found;
  // A scan error and a picture without codes both give an empty list.
  if (zbar_scan_image(scanner.get(), picture.get()) <= 0) return found;
  for (const zbar_symbol_t *symbol = zbar_image_first_symbol(picture.get());
       symbol; symbol = zbar_symbol_next(symbol)) {
    // The explicit length keeps data behind a NUL byte, where a plain C string would end.
    found.push_back({zbar_get_symbol_name(zbar_symbol_get_type(symbol)),
                     std::string(zbar_symbol_get_data(symbol),
                                 zbar_symbol_get_data_length(symbol))});
  }
  return found;
}

}  // namespace pelu::test
