/*
 * Turns PNGs from a file or from memory, or raw grey rows, into float grey levels, and grey levels
 * into packed 1-bit bitmaps. A PNG is taken in two stages: the header is read and checked against
 * the file size and pixel bounds, then the caller either stops there with the size or goes on to
 * decode. A successful first stage leaves libpng holding state in the png_image, so it must be
 * followed by finish_read or png_image_free. Grey levels then pass through scaled_size, scaled and
 * to_bits. Failures come back as false with a message in `problem`.
 */
#include "png_image.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "quote.h"

namespace pelu::label {
namespace {

using Grey = GreyImage;

struct FileClose {
  // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
  // fclose.
  void operator()(FILE *file) const { fclose(file); }
};

std::string shown(const std::filesystem::path &file) {
  return "'" + escaped(file.string(), 256) + "'";
}

bool too_many_pixels(long long width, long long height, const std::string &what,
                     std::string &problem) {
  // The sides arrive as long long because the product can pass the int range: 65536 x 65536 is
  // 4294967296. An image of exactly kMaxImagePixels is accepted.
  if (width * height <= kMaxImagePixels) return false;
  problem = what + " has " + std::to_string(width) + " x " +
            std::to_string(height) + " pixels, more than " +
            std::to_string(kMaxImagePixels);
  return true;
}

bool within_bounds(png_image &image, const std::string &what,
                   std::string &problem) {
  if (!too_many_pixels(image.width, image.height, what, problem)) return true;
  // The header read has allocated libpng's state by now; freeing it here means callers have
  // nothing to release when they get false.
  png_image_free(&image);
  return false;
}

// Opens the PNG and reads its header; images beyond the bounds are refused
// here, before a byte of pixels is decoded.
bool begin_read(const std::filesystem::path &file,
                std::unique_ptr<FILE, FileClose> &in, png_image &image,
                std::string &problem) {
  in.reset(fopen(file.c_str(), "rb"));
  if (!in) {
    problem = "cannot open image " + shown(file) + ": " + strerror(errno);
    return false;
  }
  struct stat status {};
  // The check is made on the open descriptor, so it concerns the very file that will be read. It
  // comes before the size check because st_size is only meaningful for a regular file.
  if (fstat(fileno(in.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = "image " + shown(file) + " is not a regular file";
    return false;
  }
  if (status.st_size > kMaxImageFileBytes) {
    problem = "image " + shown(file) + " is larger than 64 MiB";
    return false;
  }
  // libpng requires a zeroed structure with its version set before a read begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, in.get())) {
    problem = "image " + shown(file) + " is not a PNG: " + image.message;
    return false;
  }
  return within_bounds(image, "image " + shown(file), problem);
}

// libpng keeps a pointer to the bytes rather than a copy, so `png` must stay alive until
// finish_read.
bool begin_read_memory(std::string_view png, const std::string &name,
                       png_image &image, std::string &problem) {
  if (png.size() > static_cast<std::size_t>(kMaxImageFileBytes)) {
    problem = name + " is larger than 64 MiB";
    return false;
  }
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    problem = name + " is not a PNG: " + image.message;
    return false;
  }
  return within_bounds(image, name, problem);
}

// The grey pixels of an image whose header was read; transparency laid
// over white.
bool finish_read(png_image &image, const std::string &what, Grey &grey,
                 std::string &problem) {
  // The format must be set first, since PNG_IMAGE_SIZE computes the buffer size from it.
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  // A row stride of 0 asks for tightly packed rows. libpng releases its state here whether or not
  // decoding succeeds, so neither path frees it.
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
    problem = what + " cannot be decoded: " + image.message;
    return false;
  }
  grey.width = static_cast<int>(image.width);
  grey.height = static_cast<int>(image.height);
  grey.levels.assign(pixels.begin(), pixels.end());
  return true;
}

// Decodes any PNG to 8-bit grey, transparency laid over white.
bool decode(const std::filesystem::path &file, Grey &grey,
            std::string &problem) {
  // The file has to stay open past begin_read, as finish_read pulls the pixels from it.
  std::unique_ptr<FILE, FileClose> in;
  png_image image;
  if (!begin_read(file, in, image, problem)) return false;
  return finish_read(image, "image " + shown(file), grey, problem);
}

// Area-averaged when shrinking, nearest when growing, so a QR code's
// modules stay sharp.
Grey scaled(const Grey &source, int width, int height) {
  Grey target{width, height, std::vector<float>(size_t(width) * height)};
  double step_x = double(source.width) / width;
  double step_y = double(source.height) / height;
  for (int y = 0; y < height; ++y) {
    // Each target row covers source rows y0 up to but not including y1, at least one. Shrinking 5
    // rows to 2 gives a step of 2.5 and the ranges 0-1 and 2-4; growing 2 to 5 gives a step of 0.4
    // and the source rows 0, 0, 0, 1, 1.
    int y0 = int(y * step_y), y1 = std::max(y0 + 1, int((y + 1) * step_y));
    y1 = std::min(y1, source.height);
    for (int x = 0; x < width; ++x) {
      int x0 = int(x * step_x), x1 = std::max(x0 + 1, int((x + 1) * step_x));
      x1 = std::min(x1, source.width);
      double sum = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          sum += source.levels[size_t(sy) * source.width + sx];
      target.levels[size_t(y) * width + x] =
          float(sum / ((y1 - y0) * (x1 - x0)));
    }
  }
  return target;
}

void set_black(Bitmap &bitmap, int x, int y) {
  int stride = (bitmap.width + 7) / 8;
  // Rows are padded to whole bytes and the leftmost pixel is the high bit: x = 10 sets 0x20 in the
  // row's second byte.
  bitmap.bits[size_t(y) * stride + x / 8] |=
      static_cast<unsigned char>(0x80 >> (x % 8));
}

// `grey` is taken by value because dithering changes the levels as it goes.
Bitmap to_bits(Grey grey, const ImageOptions &options) {
  Bitmap bitmap{grey.width, grey.height, {}};
  bitmap.bits.assign(size_t(grey.height) * ((grey.width + 7) / 8), 0);
  for (int y = 0; y < grey.height; ++y) {
    for (int x = 0; x < grey.width; ++x) {
      float &level = grey.levels[size_t(y) * grey.width + x];
      bool black = level < options.threshold;
      // Inversion flips only the dot drawn; the error below still follows the uninverted choice,
      // so the inverted result is the exact complement.
      if (black != options.invert) set_black(bitmap, x, y);
      if (!options.floyd_steinberg) continue;
      // The error is what the chosen black (0) or white (255) got wrong. With a threshold of 128,
      // level 100 becomes black and leaves +100, of which 43.75 goes right; level 200 becomes
      // white and leaves -55.
      float error = level - (black ? 0.0f : 255.0f);
      auto spread = [&](int dx, int dy, float share) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= grey.width || ny >= grey.height) return;
        grey.levels[size_t(ny) * grey.width + nx] += error * share;
      };
      // The shares add up to 1 and go only to pixels not yet visited, which relies on the scan
      // running left to right and top to bottom. Shares falling outside the image are dropped.
      spread(1, 0, 7 / 16.0f);
      spread(-1, 1, 3 / 16.0f);
      spread(0, 1, 5 / 16.0f);
      spread(1, 1, 1 / 16.0f);
    }
  }
  return bitmap;
}

}  // namespace

bool probe_png(const std::filesystem::path &file, ImageSize &size,
               std::string &problem) {
  std::unique_ptr<FILE, FileClose> in;
  png_image image;
  if (!begin_read(file, in, image, problem)) return false;
  size = {static_cast<int>(image.width), static_cast<int>(image.height)};
  png_image_free(&image);
  return true;
}

ImageSize scaled_size(ImageSize native, const ImageOptions &options) {
  int width = options.width, height = options.height;
  if (width == 0 && height == 0) return native;
  // A single given side keeps the proportions: 300 x 200 at width 150 becomes 150 x 100. The
  // minimum of 1 keeps a thin image from vanishing, as 1000 x 2 at width 100 would round to height
  // 0. With both sides given, proportions are not kept.
  if (width == 0)
    width = std::max(
        1, int(std::lround(double(native.width) * height / native.height)));
  if (height == 0)
    height = std::max(
        1, int(std::lround(double(native.height) * width / native.width)));
  return {width, height};
}

bool load_png(const std::filesystem::path &file, const ImageOptions &options,
              Bitmap &bitmap, std::string &problem) {
  Grey grey;
  if (!decode(file, grey, problem)) return false;
  bitmap = to_bitmap(std::move(grey), options);
  return true;
}

Bitmap to_bitmap(GreyImage grey, const ImageOptions &options) {
  auto [width, height] = scaled_size({grey.width, grey.height}, options);
  if (width != grey.width || height != grey.height)
    grey = scaled(grey, width, height);
  return to_bits(std::move(grey), options);
}

bool probe_png_bytes(std::string_view png, const std::string &name,
                     ImageSize &size, std::string &problem) {
  png_image image;
  if (!begin_read_memory(png, name, image, problem)) return false;
  size = {static_cast<int>(image.width), static_cast<int>(image.height)};
  png_image_free(&image);
  return true;
}

bool decode_png_bytes(std::string_view png, const std::string &name,
                      GreyImage &grey, std::string &problem) {
  png_image image;
  if (!begin_read_memory(png, name, image, problem)) return false;
  return finish_read(image, name, grey, problem);
}

bool grey_from_pixels(const unsigned char *pixels, int width, int height,
                      std::size_t stride, GreyImage &grey,
                      std::string &problem) {
  if (width < 1 || height < 1 || pixels == nullptr ||
      stride < static_cast<std::size_t>(width)) {
    problem =
        "grey pixels need a width and height of at least 1 and a "
        "stride of at least the width";
    return false;
  }
  if (too_many_pixels(width, height, "the image", problem)) return false;
  grey.width = width;
  grey.height = height;
  grey.levels.resize(std::size_t(width) * height);
  // Copying row by row drops any padding: with width 10 and stride 16, row 2 is read from offset
  // 32 and stored at 20.
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels + std::size_t(y) * stride, width,
                grey.levels.begin() + std::ptrdiff_t(y) * width);
  return true;
}

}  // namespace pelu::label
