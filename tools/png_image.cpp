/*
 * Turns a PNG file into the 1-bit bitmap a label carries. load_png decodes to grey, brings the
 * picture to the requested size and then reduces it to black and white, in that order, so that
 * dithering works on grey levels at the final resolution. Only decoding reports a failure; it
 * leaves the reason in `problem` and the caller's bitmap as it was.
 */
#include "png_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pelu::cli {
namespace {

// Larger images are refused rather than decoded into gigabytes.
constexpr png_uint_32 kMaxSide = 20000;

struct Grey {
  int width = 0, height = 0;
  std::vector<float> levels;  // 0 black to 255 white, row by row
};

struct FileClose {
  void operator()(FILE *file) const { fclose(file); }
};

// Decodes any PNG to 8-bit grey, transparency laid over white.
bool decode(const std::filesystem::path &file, Grey &grey,
            std::string &problem) {
  std::unique_ptr<FILE, FileClose> in(fopen(file.c_str(), "rb"));
  if (!in) {
    problem = "cannot open image '" + file.string() + "': " + strerror(errno);
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, in.get())) {
    problem = "image '" + file.string() + "' is not a PNG: " + image.message;
    return false;
  }
  // Tested once the header is read and before the pixel buffer is allocated. Leaving here skips
  // png_image_finish_read, so the decoder state has to be freed by hand.
  if (image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    problem = "image '" + file.string() + "' is larger than 20000 pixels";
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
    problem =
        "image '" + file.string() + "' cannot be decoded: " + image.message;
    return false;
  }
  grey.width = static_cast<int>(image.width);
  grey.height = static_cast<int>(image.height);
  grey.levels.assign(pixels.begin(), pixels.end());
  return true;
}

// Area-averaged when shrinking, nearest when growing, so a QR code's
// modules stay sharp.
Grey scaled(const Grey &source, int width, int height) {
  Grey target{width, height, std::vector<float>(size_t(width) * height)};
  double step_x = double(source.width) / width;
  double step_y = double(source.height) / height;
  for (int y = 0; y < height; ++y) {
    // Each target row covers at least one source row, which rules out a division by zero. From 5
    // rows to 2 the step is 2.5 and the spans are 0-1 and 2-4; from 2 to 4 it is 0.5 and the rows
    // used are 0, 0, 1, 1.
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
  // Bits are only switched on here, so the buffer must start zeroed. With a width of 10 a row
  // takes 2 bytes, and x = 9 sets 0x40 in the second.
  bitmap.bits[size_t(y) * stride + x / 8] |=
      static_cast<unsigned char>(0x80 >> (x % 8));
}

Bitmap to_bits(Grey grey, const ImageOptions &options) {
  Bitmap bitmap{grey.width, grey.height, {}};
  bitmap.bits.assign(size_t(grey.height) * ((grey.width + 7) / 8), 0);
  for (int y = 0; y < grey.height; ++y) {
    for (int x = 0; x < grey.width; ++x) {
      float &level = grey.levels[size_t(y) * grey.width + x];
      bool black = level < options.threshold;
      if (black != options.invert) set_black(bitmap, x, y);
      if (!options.floyd_steinberg) continue;
      // Level 100 under threshold 128 turns black and leaves an error of 100: 43.75 goes right,
      // and 18.75, 31.25 and 6.25 go to the row below. Those pixels are visited later, so the scan
      // order matters; shares past the edge are dropped.
      float error = level - (black ? 0.0f : 255.0f);
      auto spread = [&](int dx, int dy, float share) {
        int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= grey.width || ny >= grey.height) return;
        grey.levels[size_t(ny) * grey.width + nx] += error * share;
      };
      spread(1, 0, 7 / 16.0f);
      spread(-1, 1, 3 / 16.0f);
      spread(0, 1, 5 / 16.0f);
      spread(1, 1, 1 / 16.0f);
    }
  }
  return bitmap;
}

}  // namespace

bool load_png(const std::filesystem::path &file, const ImageOptions &options,
              Bitmap &bitmap, std::string &problem) {
  Grey grey;
  if (!decode(file, grey, problem)) return false;
  int width = options.width, height = options.height;
  // 0 means not given. One missing side follows the picture's proportions: 100 by 50 with width 30
  // gets height 15, and a very flat picture still gets at least 1.
  if (width == 0 && height == 0) {
    width = grey.width;
    height = grey.height;
  } else if (width == 0) {
    width = std::max(
        1, int(std::lround(double(grey.width) * height / grey.height)));
  } else if (height == 0) {
    height =
        std::max(1, int(std::lround(double(grey.height) * width / grey.width)));
  }
  if (width != grey.width || height != grey.height)
    grey = scaled(grey, width, height);
  bitmap = to_bits(std::move(grey), options);
  return true;
}

}  // namespace pelu::cli
