// The graphics that a text-out call puts on the wire, read back from the
// records of a pelu::test::RecordChannel, and 1-bit images to compare them
// with.
#ifndef PELU_TESTS_TEXTOUT_GRAPHIC_H
#define PELU_TESTS_TEXTOUT_GRAPHIC_H

#include <optional>
#include <string>
#include <vector>

namespace textout_test {

// A 1-bit image, one flag per pixel, top row first.
struct Pixels {
  int width = 0;
  int rows = 0;
  std::vector<bool> set;

  Pixels() = default;
  Pixels(int width, int rows)
      : width(width), rows(rows), set(static_cast<size_t>(width) * rows) {}
  bool at(int column, int row) const {
    return set[static_cast<size_t>(row) * width + column];
  }
  void put(int column, int row, bool value = true) {
    set[static_cast<size_t>(row) * width + column] = value;
  }
  int count() const;
  bool operator==(const Pixels &) const = default;
};

// One upload: the header "Q x,y,B,rows" and the rows, as sent.
struct Graphic {
  int x = 0;
  int y = 0;
  int bytes_per_row = 0;
  int rows = 0;
  std::vector<std::string> row_records;

  // The pixels of all bytes sent, 8 per byte of a row.
  Pixels pixels() const;
};

// Reads one upload from the records of one call: the header one character
// per record, a lone CR, then one record of B bytes per row, nothing more.
// Records a test failure and returns nothing when the records are not that.
std::optional<Graphic> Read_Upload(const std::vector<std::string> &records);

// The left `width` columns of an image.
Pixels Cropped(const Pixels &image, int width);

// `line` turned as the printer should see it for 90, 180 or 270 degrees,
// on a canvas of `width` x `rows` pixels.
Pixels Turned(const Pixels &line, int rotation, int width, int rows);

// Text for a failure message: the image as rows of '#' and '.'.
std::string Picture(const Pixels &image);

}  // namespace textout_test

#endif
