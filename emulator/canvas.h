// A 1-bit label image: a set bit is a black dot, MSB leftmost, rows top
// first. Every drawing call clips to the canvas.
#ifndef PELU_EMULATOR_CANVAS_H
#define PELU_EMULATOR_CANVAS_H

#include <cstdint>
#include <span>
#include <vector>

namespace pelu::emu {

class Canvas {
 public:
  Canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  const std::uint8_t *row(int y) const {
    return bits_.data() + std::size_t(y) * std::size_t(stride_);
  }
  std::uint8_t *row(int y) {
    return bits_.data() + std::size_t(y) * std::size_t(stride_);
  }
  bool black(int x, int y) const;

  void set(int x, int y);
  // Fills x0 <= x < x1, y0 <= y < y1.
  void fill(int x0, int y0, int x1, int y1);
  // ORs rows of bytes_per_row bytes (MSB leftmost) with the top-left at x, y.
  void blit(int x, int y, int bytes_per_row, int rows,
            std::span<const std::uint8_t> bits);

 private:
  void fill_row(std::uint8_t *row, int x0, int x1);

  int width_;
  int height_;
  int stride_;
  std::vector<std::uint8_t> bits_;
};

// Draws `image` turned clockwise by quarter_turns (0..3) with the turned
// image's top-left corner at x, y.
void draw_turned(Canvas &target, const Canvas &image, int x, int y,
                 int quarter_turns);

}  // namespace pelu::emu

#endif
