#include "canvas.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

namespace {

std::uint64_t load_big_endian(const std::uint8_t *bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap64(value);
  return value;
}

void or_big_endian(std::uint8_t *bytes, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::little)
    value = __builtin_bswap64(value);
  std::uint64_t old;
  std::memcpy(&old, bytes, sizeof old);
  old |= value;
  std::memcpy(bytes, &old, sizeof old);
}

// ORs source bytes j_first..j_end-1 into a target row whose byte `base + j`
// holds source byte j's first dot, `shift` dots in; target bytes outside
// 0..stride-1 are left alone. The edges are checked byte by byte, the
// middle is done eight source bytes at a time.
void or_row(std::uint8_t *target, int stride, const std::uint8_t *source,
            long base, int j_first, int j_end, int shift) {
  auto put = [&](long byte, std::uint8_t value) {
    if (byte >= 0 && byte < stride) target[byte] |= value;
  };
  std::uint8_t *at = target + base;
  if (shift == 0) {
    int first = int(std::max<long>(j_first, -base));
    int end = int(std::min<long>(j_end, stride - base));
    for (int j = first; j < end; ++j) at[j] |= source[j];
    return;
  }
  auto spread = [&](int j) {
    unsigned value = (unsigned(source[j]) << 8) >> shift;
    put(base + j, std::uint8_t(value >> 8));
    put(base + j + 1, std::uint8_t(value));
  };
  // Both target bytes of source byte j are inside for j in [safe_first,
  // safe_end).
  int safe_first = int(std::max<long>(j_first, -base));
  int safe_end = int(std::min<long>(j_end, stride - 1 - base));
  int j = j_first;
  for (; j < j_end && j < safe_first; ++j) spread(j);
  for (; j + 8 <= safe_end; j += 8) {
    std::uint64_t value = load_big_endian(source + j);
    or_big_endian(at + j, value >> shift);
    at[j + 8] |= std::uint8_t(value << (8 - shift));
  }
  // The last few (a whole glyph row, often) in one go while eight target
  // bytes fit.
  int left = safe_end - j;
  if (left > 0 && base + j + 8 <= stride) {
    std::uint64_t value = 0;
    for (int k = 0; k < left; ++k)
      value |= std::uint64_t(source[j + k]) << (56 - 8 * k);
    or_big_endian(at + j, value >> shift);
    j = safe_end;
  }
  for (; j < j_end; ++j) spread(j);
}

}  // namespace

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
  long base = (long(x) - shift) / 8;  // canvas byte of source byte 0's MSB
  for (int target_y = y_first; target_y < y_end; ++target_y) {
    const std::uint8_t *source =
        bits.data() + std::size_t(target_y - y) * std::size_t(bytes_per_row);
    std::uint8_t *target =
        bits_.data() + std::size_t(target_y) * std::size_t(stride_);
    or_row(target, stride_, source, base, j_first, j_end, shift);
    // Bits past the canvas's right edge in its last byte stay clear.
    if (width_ % 8 != 0)
      target[stride_ - 1] &= std::uint8_t(0xFFu << (8 - width_ % 8));
  }
}

namespace {

// Transposes an 8 x 8 block of dots, rows MSB first: dot c of row r
// becomes dot r of row c.
std::array<std::uint8_t, 8> transpose(const std::array<std::uint8_t, 8> &rows) {
  std::uint64_t x = 0;
  for (std::uint8_t row : rows) x = (x << 8) | row;
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  std::array<std::uint8_t, 8> columns;
  for (int c = 0; c < 8; ++c)
    columns[std::size_t(c)] = std::uint8_t(x >> (56 - 8 * c));
  return columns;
}

std::uint8_t reversed(std::uint8_t byte) {
  byte = std::uint8_t((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = std::uint8_t((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return std::uint8_t((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

// An image turned clockwise, and how many white columns its left edge
// carries in front of the turned dots: turning in whole bytes pads the
// side that was the image's last, partial byte or block of rows.
struct Turned {
  Canvas image;
  int left_pad = 0;
};

// A half turn: rows in reverse order, each reversed byte by byte.
Turned half_turn(const Canvas &image) {
  int stride = image.stride(), height = image.height();
  Turned out{Canvas(stride * 8, height), stride * 8 - image.width()};
  for (int sy = 0; sy < height; ++sy) {
    const std::uint8_t *source = image.row(sy);
    std::uint8_t *target = out.image.row(height - 1 - sy);
    for (int i = 0; i < stride; ++i)
      target[stride - 1 - i] = reversed(source[i]);
  }
  return out;
}

// A quarter turn either way, eight rows by eight dots at a time; white
// blocks, most of a label, are passed over.
Turned quarter_turn(const Canvas &image, bool clockwise) {
  int width = image.width(), height = image.height();
  int padded = (height + 7) / 8 * 8;
  Turned out{Canvas(padded, width), clockwise ? padded - height : 0};
  for (int sy0 = 0; sy0 < height; sy0 += 8) {
    // Turning clockwise, source row sy lands in column padded - 1 - sy.
    int column_byte = clockwise ? (padded - 8 - sy0) / 8 : sy0 / 8;
    for (int byte = 0; byte < image.stride(); ++byte) {
      std::array<std::uint8_t, 8> block{};
      std::uint8_t any = 0;
      for (int r = 0; r < 8 && sy0 + r < height; ++r) {
        std::uint8_t row = image.row(sy0 + r)[byte];
        block[std::size_t(clockwise ? 7 - r : r)] = row;
        any |= row;
      }
      if (any == 0) continue;
      std::array<std::uint8_t, 8> columns = transpose(block);
      for (int c = 0; c < 8 && byte * 8 + c < width; ++c) {
        int sx = byte * 8 + c;
        int target_row = clockwise ? sx : width - 1 - sx;
        out.image.row(target_row)[column_byte] = columns[std::size_t(c)];
      }
    }
  }
  return out;
}

}  // namespace

void draw_turned(Canvas &target, const Canvas &image, int x, int y,
                 int quarter_turns) {
  auto place = [&](const Canvas &placed, int left_pad) {
    target.blit(x - left_pad, y, placed.stride(), placed.height(),
                {placed.row(0),
                 std::size_t(placed.stride()) * std::size_t(placed.height())});
  };
  if (quarter_turns == 0) {
    place(image, 0);
    return;
  }
  Turned turned = quarter_turns == 2 ? half_turn(image)
                                     : quarter_turn(image, quarter_turns == 1);
  place(turned.image, turned.left_pad);
}

}  // namespace pelu::emu
