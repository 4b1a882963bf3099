// PNG images to the printer's 1-bit graphics: scaled, thresholded or
// dithered, inverted if asked.
#ifndef PELU_TOOL_PNG_IMAGE_H
#define PELU_TOOL_PNG_IMAGE_H

#include <filesystem>
#include <string>

#include "label.h"

namespace pelu::cli {

struct ImageOptions {
  int width = 0;   // dots; 0: from the height, or the image's own
  int height = 0;  // dots; 0: from the width, or the image's own
  bool floyd_steinberg = false;
  int threshold = 128;  // grey levels below it are black
  bool invert = false;
};

// False, with the reason, when the file is no readable PNG.
bool load_png(const std::filesystem::path &file, const ImageOptions &options,
              Bitmap &bitmap, std::string &problem);

}  // namespace pelu::cli

#endif
