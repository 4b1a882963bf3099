/*
 * Turns a CodeRequest into a 1-bit bitmap in three steps: zint encodes the data, the symbol is
 * drawn in whole dots, and the drawing is turned. GS1 data is parsed and its check digits tested
 * before zint sees it. Bad data or options come back as text in `problem`, while running out of
 * memory throws std::bad_alloc. The drawing step reports failure only through `problem`, so
 * callers must pass it in empty.
 */
#include "code2d.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gs1.h"
#include "label.h"

namespace pelu::label {
namespace {

// The two DataMatrix entries share a zint id and differ only in the GS1 flag. Stacked DataBar
// codes count as matrix, so that their row heights come from zint and not from the request's
// `height`.
constexpr CodeSymbology kCodeSymbologies[] = {
    {"datamatrix", BARCODE_DATAMATRIX, false, CodeShape::matrix, 4},
    {"gs1-datamatrix", BARCODE_DATAMATRIX, true, CodeShape::matrix, 4},
    {"pdf417", BARCODE_PDF417, false, CodeShape::matrix, 2},
    {"micropdf417", BARCODE_MICROPDF417, false, CodeShape::matrix, 2},
    {"aztec", BARCODE_AZTEC, false, CodeShape::matrix, 4},
    {"maxicode", BARCODE_MAXICODE, false, CodeShape::hexagonal, 8},
    {"gs1-128", BARCODE_GS1_128, true, CodeShape::linear, 2},
    {"databar", BARCODE_DBAR_OMN, true, CodeShape::linear, 2},
    {"databar-stacked", BARCODE_DBAR_STK, true, CodeShape::matrix, 2},
    {"databar-stacked-omni", BARCODE_DBAR_OMNSTK, true, CodeShape::matrix, 2},
    {"databar-expanded", BARCODE_DBAR_EXP, true, CodeShape::linear, 2},
    {"databar-expanded-stacked", BARCODE_DBAR_EXPSTK, true, CodeShape::matrix,
     2},
};

// ECC 200 sizes in zint's numbering (1 to 30), rows x columns.
constexpr const char *kDataMatrixSizes[] = {
    "10x10", "12x12", "14x14",   "16x16",   "18x18",   "20x20",
    "22x22", "24x24", "26x26",   "32x32",   "36x36",   "40x40",
    "44x44", "48x48", "52x52",   "64x64",   "72x72",   "80x80",
    "88x88", "96x96", "104x104", "120x120", "132x132", "144x144",
    "8x18",  "8x32",  "12x26",   "12x36",   "16x36",   "16x48",
};

// The header repeats zint's value so that its users need not include zint.h; this stops the build
// if the two ever differ.
static_assert(kDataMatrixSquareOnly == DM_SQUARE);

// ZBarcode_Delete also frees the raster that ZBarcode_Buffer attaches to the symbol, so pixels
// must be copied out before the symbol goes.
struct SymbolDeleter {
  void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// zint's message without its "Error 259: " number, in lower case where
// it starts a sentence ("invalid AI (89)", but "AI (17) position 3: ...").
std::string zint_message(const zint_symbol &symbol) {
  std::string text = symbol.errtxt;
  // Only the first ": " is cut at, so a later colon in the message survives.
  std::size_t colon = text.find(": ");
  if (colon != std::string::npos) text.erase(0, colon + 2);
  // The second letter decides: "Invalid" is lowered, "AI" keeps its capitals. The casts are needed
  // because islower and tolower are undefined for negative values.
  if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1])))
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// The DataBar codes of one GTIN take its 14 digits alone.
bool databar_gtin(const CodeSymbology &symbology) {
  return symbology.gs1 && (symbology.zint_id == BARCODE_DBAR_OMN ||
                           symbology.zint_id == BARCODE_DBAR_STK ||
                           symbology.zint_id == BARCODE_DBAR_OMNSTK);
}

// The text zint is given, after the checks of the GS1 data it leaves out.
bool zint_input(const CodeRequest &request, std::string &input,
                std::string &problem) {
  input = request.data;
  if (!request.symbology->gs1) return true;
  std::vector<Gs1Field> fields = gs1_fields(request.data, problem);
  if (fields.empty()) return false;
  // This overwrites `problem`, with an empty string when the check digits are right.
  problem = gs1_check_digit_problem(fields);
  if (!problem.empty()) return false;
  if (databar_gtin(*request.symbology)) {
    const std::string &gtin = fields[0].value;
    // The fields are known not to be empty here, so fields[0] exists. The digits are tested as
    // well as the length, since 14 characters could still include letters.
    if (fields.size() != 1 || fields[0].ai != "01" || gtin.size() != 14 ||
        gtin.find_first_not_of("0123456789") != std::string::npos) {
      problem = std::string(request.symbology->name) +
                " holds one GTIN, (01) and its 14 digits, and nothing else";
      return false;
    }
    // The "(01)" is dropped, and zint gets the 14 digits alone.
    input = fields[0].value;
  }
  return true;
}

SymbolPtr encode(const CodeRequest &request, std::string &problem) {
  std::string input;
  if (!zint_input(request, input, problem)) return nullptr;
  SymbolPtr symbol(ZBarcode_Create());
  if (!symbol) throw std::bad_alloc();
  symbol->symbology = request.symbology->zint_id;
  // A DataBar GTIN has become bare digits by now, so it goes in as plain text; the other GS1 codes
  // keep their parentheses, which GS1PARENS_MODE makes zint read as marking the AIs.
  bool gs1_string = request.symbology->gs1 && !databar_gtin(*request.symbology);
  symbol->input_mode = gs1_string ? GS1_MODE | GS1PARENS_MODE : UNICODE_MODE;
  symbol->option_1 = request.option_1;
  symbol->option_2 = request.option_2;
  symbol->option_3 = request.option_3;
  symbol->show_hrt = 0;
  int result = ZBarcode_Encode(
      symbol.get(), reinterpret_cast<const unsigned char *>(input.data()),
      static_cast<int>(input.size()));
  // Tested before the general case, so that a lack of memory is not reported as a fault in the
  // data.
  if (result == ZINT_ERROR_MEMORY) throw std::bad_alloc();
  // Text beyond Latin-1 goes in an ECI, which readers follow; any other
  // warning is data or an option zint had to bend.
  if (result != 0 && result != ZINT_WARN_USES_ECI) {
    problem = zint_message(*symbol);
    return nullptr;
  }
  return symbol;
}

// zint packs eight modules to a byte with the leftmost in the lowest bit, the reverse of Bitmap:
// column 10 is bit 2 of byte 1.
bool module_set(const zint_symbol &symbol, int row, int column) {
  return (symbol.encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// Sets one dot black; x and y must lie inside the bitmap. For x = 10 the mask is 0x80 >> 2 = 0x20
// in the row's second byte.
void set_dot(Bitmap &bitmap, int x, int y) {
  bitmap.bits[static_cast<std::size_t>(y) * ((bitmap.width + 7) / 8) + x / 8] |=
      static_cast<unsigned char>(0x80 >> (x % 8));
}

bool dot_set(const Bitmap &bitmap, int x, int y) {
  return (bitmap.bits[static_cast<std::size_t>(y) * ((bitmap.width + 7) / 8) +
                      x / 8] >>
          (7 - x % 8)) &
         1;
}

// All white. Rows are padded to whole bytes, so a width of 10 takes 2 bytes a row and the 6 spare
// bits stay 0.
Bitmap blank(int width, int rows) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.rows = rows;
  bitmap.bits.assign(static_cast<std::size_t>(rows) * ((width + 7) / 8), 0);
  return bitmap;
}

// Each row's height in dots: a row zint gives a height keeps it, in
// modules; the rows without one share the rest of the symbol's height, or
// a linear code's `height` in dots.
std::vector<int> row_dots(const zint_symbol &symbol,
                          const CodeRequest &request) {
  if (request.symbology->shape == CodeShape::linear)
    return std::vector<int>(symbol.rows, request.height / symbol.rows);
  double fixed = 0;
  int sharing = 0;
  for (int row = 0; row < symbol.rows; ++row) {
    fixed += symbol.row_height[row];
    if (symbol.row_height[row] == 0) ++sharing;
  }
  // With a symbol 30 modules high and 4 rows, two of them fixed at 5, the other two get (30 - 10)
  // / 2 = 10 each, or 20 dots at 2 dots a module. When no row shares, the division by zero is
  // avoided.
  double shared = sharing ? (symbol.height - fixed) / sharing : 0;
  std::vector<int> dots;
  for (int row = 0; row < symbol.rows; ++row) {
    double modules =
        symbol.row_height[row] != 0 ? symbol.row_height[row] : shared;
    // Each row is rounded by itself and kept at 1 dot or more, so no row vanishes from the
    // drawing.
    dots.push_back(
        std::max(1, static_cast<int>(std::lround(modules * request.module))));
  }
  return dots;
}

// A side of exactly kMaxImageSide still passes.
bool within_bounds(int width, int rows, std::string &problem) {
  if (width <= kMaxImageSide && rows <= kMaxImageSide) return true;
  problem = "makes a code of " + std::to_string(width) + " x " +
            std::to_string(rows) + " dots, beyond " +
            std::to_string(kMaxImageSide) + " dots a side";
  return false;
}

// Every module as module x module dots (rows as high as row_dots says):
// no scaling, so bars and spaces are exact multiples of a dot.
Bitmap modules_drawn(const zint_symbol &symbol, const CodeRequest &request,
                     std::string &problem) {
  std::vector<int> heights = row_dots(symbol, request);
  int rows = 0;
  for (int height : heights) rows += height;
  // Checked before blank() allocates, so an oversized code costs no memory; the empty bitmap goes
  // back with `problem` set.
  if (!within_bounds(symbol.width * request.module, rows, problem)) return {};
  Bitmap bitmap = blank(symbol.width * request.module, rows);
  // First dot row of the current symbol row; it has to advance by that row's own height, as
  // heights may differ.
  int top = 0;
  for (int row = 0; row < symbol.rows; ++row) {
    for (int column = 0; column < symbol.width; ++column) {
      if (!module_set(symbol, row, column)) continue;
      // At 3 dots a module, column 4 blackens dots 12 to 14 in each dot row of this symbol row.
      for (int y = top; y < top + heights[row]; ++y)
        for (int x = 0; x < request.module; ++x)
          set_dot(bitmap, column * request.module + x, y);
    }
    top += heights[row];
  }
  return bitmap;
}

// MaxiCode's hexagons cannot land on whole dots; zint's raster drawing at
// scale module / 10 makes the symbol about 30 modules of `module` dots
// wide, black where its pixels are dark.
Bitmap hexagons_drawn(zint_symbol &symbol, const CodeRequest &request,
                      std::string &problem) {
  symbol.scale = static_cast<float>(request.module) / 10.0f;
  // Rotation 0, because turned() does the turning for every shape.
  int result = ZBarcode_Buffer(&symbol, 0);
  if (result == ZINT_ERROR_MEMORY) throw std::bad_alloc();
  // Warnings lie below ZINT_ERROR and are let through here, while encode() refuses all but the ECI
  // one.
  if (result >= ZINT_ERROR) {
    problem = zint_message(symbol);
    return {};
  }
  Bitmap bitmap = blank(symbol.bitmap_width, symbol.bitmap_height);
  const unsigned char *pixel = symbol.bitmap;
  for (int y = 0; y < symbol.bitmap_height; ++y)
    for (int x = 0; x < symbol.bitmap_width; ++x, pixel += 3)
      if (pixel[0] < 128) set_dot(bitmap, x, y);
  return bitmap;
}

// The bitmap turned clockwise, each dot moved once.
Bitmap turned(const Bitmap &source, int quarter_turns) {
  if (quarter_turns == 0) return source;
  bool sideways = quarter_turns % 2 == 1;
  Bitmap result = sideways ? blank(source.rows, source.width)
                           : blank(source.width, source.rows);
  int last_x = source.width - 1, last_y = source.rows - 1;
  for (int y = 0; y < source.rows; ++y) {
    for (int x = 0; x < source.width; ++x) {
      if (!dot_set(source, x, y)) continue;
      if (quarter_turns == 1) set_dot(result, last_y - y, x);
      if (quarter_turns == 2) set_dot(result, last_x - x, last_y - y);
      if (quarter_turns == 3) set_dot(result, y, last_x - x);
    }
  }
  return result;
}

}  // namespace

const CodeSymbology *find_code_symbology(const std::string &name) {
  for (const CodeSymbology &symbology : kCodeSymbologies)
    if (name == symbology.name) return &symbology;
  return nullptr;
}

std::span<const CodeSymbology> code_symbologies() {
  return kCodeSymbologies;
}

std::string code_symbology_names() {
  std::string names;
  for (const CodeSymbology &symbology : kCodeSymbologies)
    names += (names.empty() ? "" : ", ") + std::string(symbology.name);
  return names;
}

// The position in the table is the meaning: "10x10" gives 1, "144x144" gives 24 and "8x18" gives
// 25, so entries must not be reordered.
int datamatrix_size(const std::string &name) {
  for (std::size_t i = 0; i < std::size(kDataMatrixSizes); ++i)
    if (name == kDataMatrixSizes[i]) return static_cast<int>(i) + 1;
  return 0;
}

std::span<const char *const> datamatrix_size_names() {
  return kDataMatrixSizes;
}

std::string datamatrix_sizes() {
  std::string names;
  for (const char *size : kDataMatrixSizes)
    names += (names.empty() ? "" : ", ") + std::string(size);
  return names;
}

bool draw_code(const CodeRequest &request, Bitmap &bitmap,
               std::string &problem) {
  SymbolPtr symbol = encode(request, problem);
  if (!symbol) return false;
  bitmap = request.symbology->shape == CodeShape::hexagonal
               ? hexagons_drawn(*symbol, request, problem)
               : modules_drawn(*symbol, request, problem);
  // Both drawing functions return an empty bitmap on failure, so by now the caller's `bitmap` has
  // been replaced even when the result is false.
  if (!problem.empty()) return false;
  bitmap = turned(bitmap, request.quarter_turns);
  return true;
}

}  // namespace pelu::label
