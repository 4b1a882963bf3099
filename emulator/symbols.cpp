/*
 * Turns a QR code or barcode request into dots: libzint encodes the data into a grid of modules,
 * which is then scaled and filled onto a new canvas. Both paths go through encode, whose null
 * result, with its reason in `error`, leaves as an empty optional. QR modules are first copied
 * into a QrMatrix, so that the mask can still change before drawing. Barcodes are checked against
 * a constant table, then handled as runs that alternate between bar and space, starting with a
 * bar.
 */
#include "symbols.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "caps.h"

namespace pelu::emu {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// The trailing numbers are the least and greatest data length, then the encoder for data that
// includes its check digit; entries without them accept any length.
constexpr std::array kSymbologies = {
    Symbology{"E", "Code 128", BARCODE_CODE128, false},
    Symbology{"3", "Code 39", BARCODE_CODE39, true},
    Symbology{"9", "Code 93", BARCODE_CODE93, false},
    Symbology{"13", "EAN-13", BARCODE_EANX, false, 12, 13, BARCODE_EANX_CHK},
    Symbology{"8", "EAN-8", BARCODE_EANX, false, 7, 8, BARCODE_EANX_CHK},
    Symbology{"UA", "UPC-A", BARCODE_UPCA, false, 11, 12, BARCODE_UPCA_CHK},
    Symbology{"2", "Interleaved 2 of 5", BARCODE_C25INTER, true},
    Symbology{"K", "Codabar", BARCODE_CODABAR, true},
};

// Modules are packed eight to a byte, lowest bit first: column 10 is bit 2 of byte 1.
bool module_set(const zint_symbol &symbol, int row, int column) {
  return (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// The caller owns the result. Codes below ZINT_ERROR are mere warnings, so such a symbol is still
// returned.
SymbolPtr encode(int zint_id, const std::uint8_t *data, std::size_t length,
                 std::string &error, int option_1 = -1, int option_3 = 0) {
  SymbolPtr symbol(ZBarcode_Create());
  if (!symbol) {
    error = "encoder out of memory";
    return nullptr;
  }
  symbol->symbology = zint_id;
  symbol->input_mode = DATA_MODE;
  symbol->option_1 = option_1;
  symbol->option_3 = option_3;
  int result = ZBarcode_Encode(symbol.get(), data, int(length));
  if (result >= ZINT_ERROR) {
    // Copied now, because errtxt belongs to the symbol that is freed on return.
    error = symbol->errtxt;
    return nullptr;
  }
  return symbol;
}

// The runs of one module row: widths in modules, starting with a bar.
std::vector<int> runs(const zint_symbol &symbol, int row) {
  std::vector<int> widths;
  bool colour = true;
  int run = 0;
  for (int column = 0; column < symbol.width; ++column) {
    if (module_set(symbol, row, column) == colour) {
      ++run;
    } else {
      // A row that starts light pushes a 0 first, which keeps bars at even indexes: modules 0110
      // give 0, 1, 2, 1.
      widths.push_back(run);
      colour = !colour;
      run = 1;
    }
  }
  widths.push_back(run);
  return widths;
}

// Dots per run: modules times narrow, or narrow and wide for the
// symbologies whose elements come in two widths.
std::vector<int> run_dots(const std::vector<int> &modules,
                          const Barcode &barcode, bool two_widths) {
  std::vector<int> dots;
  dots.reserve(modules.size());
  for (int count : modules) {
    if (!two_widths) {
      dots.push_back(count * barcode.narrow);
    } else {
      // A zero run must stay zero, or a row starting light would gain a bar. With narrow 2 and
      // wide 5, runs of 1, 3, 1 modules become 2, 5, 2 dots.
      dots.push_back(count == 0   ? 0
                     : count == 1 ? barcode.narrow
                                  : barcode.wide);
    }
  }
  return dots;
}

// The EAN and UPC encoders would read a '+' as the start of an add-on.
bool all_digits(std::string_view data) {
  return std::all_of(data.begin(), data.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The plain EAN encoder reads 8 digits as a short EAN-13: data that
// carries its check digit goes to the encoder that expects one and checks
// it.
int encoder_for(const Symbology &symbology, std::size_t length) {
  // For EAN-13, 13 digits go to the checking encoder, while 12 go to the plain one, which adds the
  // check digit.
  if (symbology.zint_id_with_check != 0 && length == symbology.max_length)
    return symbology.zint_id_with_check;
  return symbology.zint_id;
}

}  // namespace

std::span<const Symbology> symbologies() {
  return kSymbologies;
}

// The result points into the static table, so it stays valid and is not to be freed; null means an
// unknown code.
const Symbology *find_symbology(std::string_view code) {
  for (const Symbology &symbology : kSymbologies)
    if (symbology.code == code) return &symbology;
  return nullptr;
}

std::optional<QrMatrix> qr_matrix(const QrCode &qr, std::string &error) {
  // L, M, Q, H become 1 to 4; any other letter is not found and ends up as 0.
  int level = int(std::string_view("LMQH").find(qr.ecc)) + 1;
  // The encoder's own mask choice is slow: for an automatic mask it makes
  // the symbol with mask 0 and the choice is made on the result.
  bool automatic = qr.mask < 0 || qr.mask > 7;
  // Mask 3, for instance, is passed as (3 + 1) << 8 = 1024.
  int mask = automatic ? 0 : qr.mask;
  // zint takes a mask as its number plus one, in the second byte.
  SymbolPtr symbol = encode(BARCODE_QRCODE, qr.data.data(), qr.data.size(),
                            error, level, (mask + 1) << 8);
  if (!symbol) return std::nullopt;
  QrMatrix matrix;
  matrix.size = symbol->width;
  matrix.dark.resize(std::size_t(matrix.size) * std::size_t(matrix.size));
  for (int row = 0; row < matrix.size; ++row)
    for (int column = 0; column < matrix.size; ++column)
      matrix.at(row, column) = module_set(*symbol, row, column);
  // Needs the mask actually used, since re-masking XORs that pattern out again.
  if (automatic) qr_choose_mask(matrix, qr.ecc, mask);
  return matrix;
}

std::optional<Canvas> draw_qr(const QrCode &qr, std::string &error) {
  std::optional<QrMatrix> matrix = qr_matrix(qr, error);
  if (!matrix) return std::nullopt;
  int size = matrix->size;
  // Tested before the canvas is made; the symbol is square, so one side is enough.
  if (size * qr.module > kMaxCanvasHeight) {
    error = "larger than the largest canvas";
    return std::nullopt;
  }
  Canvas image(size * qr.module, size * qr.module);
  int module = qr.module;
  for (int row = 0; row < size; ++row) {
    // Each run of dark modules is one fill, module dots high.
    for (int column = 0; column < size;) {
      if (!matrix->at(row, column)) {
        ++column;
        continue;
      }
      // `end` stops at the first light column: dark columns 3 to 5 at 4 dots per module fill x
      // from 12 to 24.
      int end = column;
      while (end < size && matrix->at(row, end)) ++end;
      image.fill(column * module, row * module, end * module,
                 (row + 1) * module);
      column = end;
    }
  }
  return image;
}

std::optional<Canvas> draw_bars(const Barcode &barcode, std::string &text,
                                std::string &error) {
  const Symbology *symbology = find_symbology(barcode.symbology);
  if (!symbology) {
    error = "unknown symbology";
    return std::nullopt;
  }
  std::size_t length = barcode.data.size();
  // A max_length of 0 turns the length check off.
  if (symbology->max_length != 0 &&
      (length < symbology->min_length || length > symbology->max_length)) {
    error = "data length does not fit " + std::string(symbology->name);
    return std::nullopt;
  }
  if (symbology->zint_id_with_check != 0 && !all_digits(barcode.data)) {
    error = std::string(symbology->name) + " takes digits only";
    return std::nullopt;
  }
  SymbolPtr symbol =
      encode(encoder_for(*symbology, length),
             reinterpret_cast<const std::uint8_t *>(barcode.data.data()),
             barcode.data.size(), error);
  if (!symbol) return std::nullopt;
  // Set before the width check, so `text` can be filled even when no image is returned.
  text = reinterpret_cast<const char *>(symbol->text);
  int rows = std::max(symbol->rows, 1);
  // Rounds down, but to no less than one dot: height 100 over 3 rows gives 33 each, an image 99
  // high.
  int row_height = std::max(barcode.height / rows, 1);
  std::vector<std::vector<int>> dots;
  int width = 0;
  for (int row = 0; row < rows; ++row) {
    dots.push_back(
        run_dots(runs(*symbol, row), barcode, symbology->two_widths));
    int row_width = 0;
    for (int run : dots.back()) row_width += run;
    width = std::max(width, row_width);
  }
  if (width > kMaxCanvasHeight) {
    error = "wider than the largest canvas";
    return std::nullopt;
  }
  Canvas image(width, row_height * rows);
  for (int row = 0; row < rows; ++row) {
    int x = 0;
    bool bar = true;
    // Runs of 4, 2, 6 dots fill 0 to 4 and 6 to 12. A zero run leaves x in place but still flips
    // the colour.
    for (int run : dots[std::size_t(row)]) {
      if (bar) image.fill(x, row * row_height, x + run, (row + 1) * row_height);
      x += run;
      bar = !bar;
    }
  }
  return image;
}

}  // namespace pelu::emu
