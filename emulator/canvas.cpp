#include "canvas.h"

#include <algorithm>

namespace pelu::emu {

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stride_((width_ + 7) / 8),
      bits_(std::size_t(stride_) * std::size_t(height_)) {}

bool Canvas::black(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  return (row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

void Canvas::set(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  bits_[std::size_t(y) * std::size_t(stride_) + std::size_t(x >> 3)] |=
      std::uint8_t(0x80u >> (x & 7));
}

void Canvas::fill_row(std::uint8_t *row, int x0, int x1) {
  int first = x0 >> 3, last = (x1 - 1) >> 3;
  std::uint8_t head = std::uint8_t(0xFFu >> (x0 & 7));
  std::uint8_t tail = std::uint8_t(0xFFu << (7 - ((x1 - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  std::fill(row + first + 1, row + last, std::uint8_t{0xFF});
  row[last] |= tail;
}

void Canvas::fill(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width_);
  y1 = std::min(y1, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y)
    fill_row(bits_.data() + std::size_t(y) * std::size_t(stride_), x0, x1);
}

void Canvas::blit(int x, int y, int bytes_per_row, int rows,
                  std::span<const std::uint8_t> bits) {
  if (bytes_per_row <= 0) return;
  std::size_t full_rows = bits.size() / std::size_t(bytes_per_row);
  int source_rows = int(std::min<std::size_t>(full_rows, std::size_t(rows)));
  int y_first = std::max(y, 0),
      y_end = std::min<long>(long(y) + source_rows, height_);
  // Source byte j covers dots x + 8j .. x + 8j + 7.
  long dot_first = std::max<long>(0, x);
  long dot_end = std::min<long>(long(x) + 8L * bytes_per_row, width_);
  if (dot_first >= dot_end) return;
  int j_first = int((dot_first - x) / 8), j_end = int((dot_end - x + 7) / 8);
  int shift = ((x % 8) + 8) % 8;
  for (int target_y = y_first; target_y < y_end; ++target_y) {
    const std::uint8_t *source =
        bits.data() + std::size_t(target_y - y) * std::size_t(bytes_per_row);
    std::uint8_t *target =
        bits_.data() + std::size_t(target_y) * std::size_t(stride_);
    for (int j = j_first; j < j_end; ++j) {
      long dot = long(x) + 8L * j;  // dot of the source byte's MSB
      unsigned value = source[j];
      long byte = (dot - shift) / 8;            // canvas byte holding the MSB
      unsigned spread = (value << 8) >> shift;  // 16 bits over two bytes
      std::uint8_t high = std::uint8_t(spread >> 8), low = std::uint8_t(spread);
      if (byte >= 0 && byte < stride_) target[byte] |= high;
      if (byte + 1 >= 0 && byte + 1 < stride_) target[byte + 1] |= low;
    }
    // Bits past the canvas's right edge in its last byte stay clear.
    if (width_ % 8 != 0)
      target[stride_ - 1] &= std::uint8_t(0xFFu << (8 - width_ % 8));
  }
}

void draw_turned(Canvas &target, const Canvas &image, int x, int y,
                 int quarter_turns) {
  int width = image.width(), height = image.height();
  if (quarter_turns == 0) {
    target.blit(
        x, y, image.stride(), height,
        {image.row(0), std::size_t(image.stride()) * std::size_t(height)});
    return;
  }
  for (int sy = 0; sy < height; ++sy) {
    for (int sx = 0; sx < width; ++sx) {
      if (!image.black(sx, sy)) continue;
      switch (quarter_turns) {
        case 1:
          target.set(x + height - 1 - sy, y + sx);
          break;
        case 2:
          target.set(x + width - 1 - sx, y + height - 1 - sy);
          break;
        default:
          target.set(x + sy, y + width - 1 - sx);
          break;
      }
    }
  }
}

}  // namespace pelu::emu
