// The monospaced TrueType face that stands in for the printer's fonts,
// found through fontconfig and rendered 1-bit with FreeType, glyphs cached.
#ifndef PELU_EMULATOR_MONO_FONT_H
#define PELU_EMULATOR_MONO_FONT_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas.h"

namespace pelu::emu {

class MonoFont {
 public:
  // Opens the face; when none is found, draw() reports it each time.
  MonoFont();
  ~MonoFont();
  MonoFont(const MonoFont &) = delete;
  MonoFont &operator=(const MonoFont &) = delete;

  const std::string &path() const { return path_; }

  // One line of text, bytes read as Latin-1, with `gap` extra dots between
  // characters; nothing with the reason in `error`.
  std::optional<Canvas> draw(std::string_view text, int em_width, int em_height,
                             int gap, std::string &error);

 private:
  struct Glyph {
    int left = 0, top = 0, advance = 0;
    int width = 0, rows = 0, pitch = 0;
    std::vector<std::uint8_t> bits;
  };
  struct Face;

  const Glyph &glyph(unsigned char code, int em_width, int em_height);
  bool set_size(int em_width, int em_height);

  std::unique_ptr<Face> face_;
  std::string path_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  int size_width_ = 0, size_height_ = 0;
};

}  // namespace pelu::emu

#endif
