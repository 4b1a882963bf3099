// PNG images to the printer's 1-bit graphics: scaled, thresholded or
// dithered, inverted if asked.
#ifndef PELU_LABEL_PNG_IMAGE_H
#define PELU_LABEL_PNG_IMAGE_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bitmap.h"

namespace pelu::label {

struct ImageOptions {
  int width = 0;   // dots; 0: from the height, or the image's own
  int height = 0;  // dots; 0: from the width, or the image's own
  bool floyd_steinberg = false;
  int threshold = 128;  // grey levels below it are black
  bool invert = false;
};

inline constexpr long long kMaxImageFileBytes = 64LL * 1024 * 1024;
inline constexpr long long kMaxImagePixels = 50'000'000;

struct ImageSize {
  int width = 0, height = 0;
};

// The size in the PNG's header, read without decoding; false, with the
// reason, when the file is no PNG or beyond the bounds above.
bool probe_png(const std::filesystem::path &file, ImageSize &size,
               std::string &problem);

// The size the image gets on the label with the options' scaling.
ImageSize scaled_size(ImageSize native, const ImageOptions &options);

// False, with the reason, when the file is no readable PNG.
bool load_png(const std::filesystem::path &file, const ImageOptions &options,
              Bitmap &bitmap, std::string &problem);

// A PNG in memory, probed and decoded as a file is; `name` is what the
// messages call it ("image").
bool probe_png_bytes(std::string_view png, const std::string &name,
                     ImageSize &size, std::string &problem);
bool decode_png_bytes(std::string_view png, const std::string &name,
                      GreyImage &grey, std::string &problem);
// Grey pixels `stride` bytes apart from row to row; false for a size
// beyond the bounds above.
bool grey_from_pixels(const unsigned char *pixels, int width, int height,
                      std::size_t stride, GreyImage &grey,
                      std::string &problem);

// Scaled and made 1-bit with the options.
Bitmap to_bitmap(GreyImage grey, const ImageOptions &options);

}  // namespace pelu::label

#endif
