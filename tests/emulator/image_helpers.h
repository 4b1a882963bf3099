// Images for the emulator tests: a grey picture (0 black, 255 white) taken
// from a canvas or a PNG file, and what zbar reads in it.
#ifndef PELU_TESTS_EMULATOR_IMAGE_HELPERS_H
#define PELU_TESTS_EMULATOR_IMAGE_HELPERS_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "canvas.h"

namespace pelu::test {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // row by row, one byte per pixel

  bool black(int x, int y) const {
    return grey[std::size_t(y) * std::size_t(width) + std::size_t(x)] < 128;
  }
};

Image from_canvas(const emu::Canvas &canvas);
std::optional<Image> load_png(const std::filesystem::path &path);
std::optional<Image> load_png(const std::vector<std::uint8_t> &bytes);

struct Decoded {
  std::string symbology;  // zbar's name, e.g. "QR-Code", "CODE-128"
  std::string data;       // bytes as decoded, NUL included
};

// Every symbol zbar finds, in binary mode (data bytes unconverted).
std::vector<Decoded> decode(const Image &image);

}  // namespace pelu::test

#endif
