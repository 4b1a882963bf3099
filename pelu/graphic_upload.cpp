// Graphic upload: a "Q" header ended by CR, then the image rows raw.
#include "pelu.h"

#include "builders.h"
#include "command_text.h"
#include "error.h"
#include "gather.h"
#include "transport.h"

#include <algorithm>
#include <cstddef>

namespace {

// elprint complements a row in pieces of this many bytes.
constexpr std::size_t kRowPiece = 200;

std::size_t bytes_per_row(int width) {
  return static_cast<std::size_t>(width / 8 + (width % 8 != 0 ? 1 : 0));
}

// The header holds any four ints: 4 x 11 chars and 3 commas fit in 60.
int send_header(int x, int y, std::size_t row_bytes, int rows) {
  return pelu::ShortLine<60>("Q")
      .number(x)
      .number(y)
      .number(static_cast<int>(row_bytes))
      .number(rows)
      .send();
}

int send_row_as_is(const unsigned char *row, std::size_t row_bytes) {
  return pelu::send_bytes(reinterpret_cast<const char *>(row), row_bytes);
}

// The row goes out complemented piece by piece, so the printer sees the
// same byte stream whatever the width; an empty row is one empty send.
int send_row_complemented(const unsigned char *row, std::size_t row_bytes) {
  char piece[kRowPiece];
  std::size_t done = 0;
  do {
    const std::size_t count = std::min(kRowPiece, row_bytes - done);
    for (std::size_t j = 0; j < count; ++j) {
      piece[j] = static_cast<char>(~row[done + j]);
    }
    if (pelu::send_bytes(piece, count) == -1) return -1;
    done += count;
  } while (done < row_bytes);
  return 1;
}

template <typename SendRow>
int upload(int x, int y, const unsigned char *data, int width, int rows,
           SendRow send_row) {
  // No data may be read for a negative size.
  if (width < 0 || rows < 0) {
    return pelu::fail(PELU_ERR_BAD_ARGUMENT,
                      "graphic size is negative: width %d, rows %d", width,
                      rows);
  }
  const std::size_t row_bytes = bytes_per_row(width);
  if (data == nullptr && row_bytes > 0 && rows > 0) {
    return pelu::fail(PELU_ERR_BAD_ARGUMENT, "graphic data is a null pointer");
  }
  if (send_header(x, y, row_bytes, rows) == -1) return -1;
  for (int i = 0; i < rows; ++i) {
    const unsigned char *row = data + static_cast<std::size_t>(i) * row_bytes;
    if (send_row(row, row_bytes) == -1) return -1;
  }
  return 1;
}

}  // namespace

namespace pelu {

int upload_graphic(int x, int y, const unsigned char *data, int width,
                   int rows) {
  return upload(x, y, data, width, rows, send_row_as_is);
}

}  // namespace pelu

int Qprint(int x, int y, const unsigned char *data, int width, int rows) {
  return pelu::gathered(
      [&] { return pelu::upload_graphic(x, y, data, width, rows); });
}

int elprint(int x, int y, const unsigned char *data, int width, int rows) {
  return pelu::gathered(
      [&] { return upload(x, y, data, width, rows, send_row_complemented); });
}
