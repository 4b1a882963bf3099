// Reads a PNG document into 8-bit grey pixels for printing, with every
// libpng error caught and a limit on the pixels checked from the header
// before any row is decoded: a broken or hostile image ends its own job.
#ifndef PELU_CUPS_PNG_READER_H
#define PELU_CUPS_PNG_READER_H

#include <cstdio>
#include <string>
#include <vector>

namespace pelucups {

// Far beyond any label (a 4 x 39 in label at 300 dpi is 1200 x 11800).
constexpr unsigned kLargestImageSide = 16384;
constexpr unsigned long kLargestImagePixels = 64ul * 1024 * 1024;

struct GreyImage {
  int width = 0;
  int height = 0;
  int pixels_per_inch = 0;          // 0 when the file does not say
  std::vector<unsigned char> grey;  // 255 white; transparency over white
};

// False with the reason in error when the file is no PNG, is damaged or
// truncated, or is larger than the limits.
bool read_png(FILE *file, GreyImage &image, std::string &error);

}  // namespace pelucups

#endif
