// Reads the printer stream the page-to-label conversion writes back into
// labels: the three setup lines, the graphics laid into a bitmap of the
// page, and whether the label ended. Shared by the conversion's tests and
// the filter's.
#ifndef PELU_TESTS_CUPS_LABEL_WIRE_H
#define PELU_TESTS_CUPS_LABEL_WIRE_H

#include <cstdio>
#include <string>
#include <vector>

namespace labelwire {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;  // ceil(width / 8) per row, set is black
  size_t stride() const { return static_cast<size_t>(width + 7) / 8; }
  void set(int x, int y) {
    bytes[y * stride() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
};

inline Bitmap blank(int width, int height) {
  Bitmap page{width, height, {}};
  page.bytes.assign(page.stride() * height, 0);
  return page;
}

struct Graphic {
  int x, y, bytes_per_row, rows;
};

struct Label {
  std::string setup;
  std::vector<Graphic> graphics;
  Bitmap page;
  bool ended = false;
};

struct Decoded {
  std::vector<Label> labels;
  bool outside = false;  // ink past the page's edge in some graphic
  std::string trailing;  // bytes after the last whole label
};

inline bool decode_graphic(const std::string &wire, size_t &at, Label &label,
                           bool &outside) {
  size_t cr = wire.find('\r', at);
  Graphic g{};
  if (cr == std::string::npos ||
      sscanf(wire.c_str() + at, "Q%d,%d,%d,%d", &g.x, &g.y, &g.bytes_per_row,
             &g.rows) != 4 ||
      g.rows < 0 || g.bytes_per_row < 0)
    return false;
  size_t bytes = static_cast<size_t>(g.rows) * g.bytes_per_row;
  if (wire.size() - (cr + 1) < bytes) return false;
  at = cr + 1;
  Bitmap &page = label.page;
  for (int r = 0; r < g.rows; ++r)
    for (int b = 0; b < g.bytes_per_row; ++b, ++at) {
      size_t column = static_cast<size_t>(g.x / 8 + b);
      if (g.y + r >= page.height || column >= page.stride()) {
        outside |= wire[at] != 0;
        continue;
      }
      page.bytes[(g.y + r) * page.stride() + column] |=
          static_cast<unsigned char>(wire[at]);
    }
  label.graphics.push_back(g);
  return true;
}

// Labels of a page `width` x `height` dots, one after the other.
inline Decoded decode(const std::string &wire, int width, int height) {
  Decoded out;
  size_t at = 0;
  while (at < wire.size()) {
    size_t start = at;
    Label label;
    label.page = blank(width, height);
    bool whole = true;
    for (int line = 0; line < 3 && whole; ++line) {
      size_t cr = wire.find('\r', at);
      whole = cr != std::string::npos;
      if (whole) {
        label.setup += wire.substr(at, cr + 1 - at);
        at = cr + 1;
      }
    }
    while (whole && at < wire.size() && wire[at] == 'Q')
      whole = decode_graphic(wire, at, label, out.outside);
    label.ended = whole && wire.compare(at, 3, "E\r\n") == 0;
    if (!label.ended) {
      out.trailing = wire.substr(start);
      break;
    }
    at += 3;
    out.labels.push_back(std::move(label));
  }
  return out;
}

}  // namespace labelwire

#endif
