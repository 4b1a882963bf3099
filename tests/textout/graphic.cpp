// Reading uploads back and turning reference images; see graphic.h.
#include "graphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

namespace textout_test {

int Pixels::count() const {
  return static_cast<int>(std::count(set.begin(), set.end(), true));
}

// Bits are read from the most significant down: column 10 is in byte 1 under mask 0x80 >> 2 =
// 0x20. The width includes any padding bits at the end of a row. There must be `rows` records of
// `bytes_per_row` bytes, which Read_Upload has checked for the graphics it returns.
Pixels Graphic::pixels() const {
  Pixels image(bytes_per_row * 8, rows);
  for (int row = 0; row < rows; ++row) {
    const std::string &bytes = row_records[row];
    for (int column = 0; column < image.width; ++column) {
      const auto byte = static_cast<unsigned char>(bytes[column / 8]);
      image.put(column, row, (byte & (0x80 >> (column % 8))) != 0);
    }
  }
  return image;
}

namespace {

// The four numbers of "Qx,y,B,rows".
std::optional<std::vector<int>> Header_Numbers(const std::string &header) {
  if (header.empty() || header[0] != 'Q') return std::nullopt;
  std::vector<int> numbers;
  const char *cursor = header.data() + 1;
  const char *end = header.data() + header.size();
  // The loop also runs with the cursor at the end, so that a bare "Q" or a trailing comma, as in
  // "Q1,2,3,", reaches from_chars with nothing to read and is rejected.
  while (cursor <= end) {
    int value = 0;
    const auto [next, error] = std::from_chars(cursor, end, value);
    if (error != std::errc()) return std::nullopt;
    numbers.push_back(value);
    if (next == end) break;
    if (*next != ',') return std::nullopt;
    cursor = next + 1;
  }
  if (numbers.size() != 4) return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<Graphic> Read_Upload(const std::vector<std::string> &records) {
  std::string header;
  size_t next = 0;
  // Stops at the first record that is a lone CR; later records are row data and may hold any byte.
  for (; next < records.size() && records[next] != "\r"; ++next) {
    if (records[next].size() != 1) {
      ADD_FAILURE() << "header record " << next << " is not one byte";
      return std::nullopt;
    }
    header += records[next];
  }
  const auto numbers = Header_Numbers(header);
  // Reaching the end means that no CR came. This has to be ruled out before the rows are taken
  // from next + 1, which would otherwise lie past the end.
  if (next == records.size() || !numbers) {
    ADD_FAILURE() << "no graphic header ended by CR in \"" << header << "\"";
    return std::nullopt;
  }
  Graphic graphic{
      (*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3], {}};
  graphic.row_records.assign(records.begin() + next + 1, records.end());
  // A negative row count turns into a huge unsigned number here and so cannot match.
  if (graphic.row_records.size() != static_cast<size_t>(graphic.rows)) {
    ADD_FAILURE() << "header " << header << " announces " << graphic.rows
                  << " rows, " << graphic.row_records.size() << " arrived";
    return std::nullopt;
  }
  for (const std::string &row : graphic.row_records) {
    if (row.size() != static_cast<size_t>(graphic.bytes_per_row)) {
      ADD_FAILURE() << "a row of " << row.size() << " bytes under header "
                    << header;
      return std::nullopt;
    }
  }
  return graphic;
}

// `width` must not exceed the image's width: at() does not check columns, so a larger one would
// read into the next row.
Pixels Cropped(const Pixels &image, int width) {
  Pixels cropped(width, image.rows);
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < width; ++column) {
      cropped.put(column, row, image.at(column, row));
    }
  }
  return cropped;
}

Pixels Turned(const Pixels &line, int rotation, int width, int rows) {
  Pixels turned(width, rows);
  for (int y = 0; y < line.rows; ++y) {
    for (int x = 0; x < line.width; ++x) {
      if (!line.at(x, y)) continue;
      switch (rotation) {
        case 90:
          turned.put(line.rows - 1 - y, x);
          break;
        case 180:
          turned.put(line.width - 1 - x, line.rows - 1 - y);
          break;
        case 270:
          turned.put(y, line.width - 1 - x);
          break;
      }
    }
  }
  return turned;
}

std::string Picture(const Pixels &image) {
  std::string text;
  for (int row = 0; row < image.rows; ++row) {
    for (int column = 0; column < image.width; ++column) {
      text += image.at(column, row) ? '#' : '.';
    }
    text += '\n';
  }
  return text;
}

}  // namespace textout_test
