// 1-bit greyscale PNG output of a canvas (black dots as 0).
#ifndef PELU_EMULATOR_PNG_WRITER_H
#define PELU_EMULATOR_PNG_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"

namespace pelu::emu {

// The PNG file's bytes, with the resolution recorded; false on a libpng
// failure, with its message in `error`.
bool encode_png(const Canvas &canvas, int dpi, std::vector<std::uint8_t> &png,
                std::string &error);

}  // namespace pelu::emu

#endif
