// Two-dimensional and GS1 codes the printer does not draw itself, encoded
// with libzint and drawn on the host, module by module, into a 1-bit
// bitmap that goes out as an image.
#ifndef PELU_LABEL_CODE2D_H
#define PELU_LABEL_CODE2D_H

#include <cstddef>
#include <span>
#include <string>

#include "bitmap.h"

namespace pelu::label {

// How a symbology's rows get their height.
enum class CodeShape {
  matrix,     // square modules, rows as zint stacks them
  linear,     // one row of bars, `height` dots high
  hexagonal,  // MaxiCode: zint's own raster drawing
};

struct CodeSymbology {
  const char *name;
  int zint_id;
  bool gs1;  // the data is a GS1 element string "(01)...(10)..."
  CodeShape shape;
  int default_module;  // dots
};

// nullptr for a name that is none of code_symbology_names().
const CodeSymbology *find_code_symbology(const std::string &name);
std::string code_symbology_names();
std::span<const CodeSymbology> code_symbologies();

// zint's option_3 for square DataMatrix sizes only.
inline constexpr int kDataMatrixSquareOnly = 100;

// What one code asks for; -1 or 0 in an option leaves it to zint.
struct CodeRequest {
  const CodeSymbology *symbology = nullptr;
  std::string data;
  int module = 0;         // dots per module (MaxiCode: see the docs)
  int height = 0;         // dots, linear codes only
  int quarter_turns = 0;  // clockwise
  int option_1 = -1, option_2 = 0, option_3 = 0;
};

// Encodes and draws the code; false with `problem` set to what is wrong
// with the data or options otherwise.
bool draw_code(const CodeRequest &request, Bitmap &bitmap,
               std::string &problem);

// DataMatrix sizes as "rows x columns" ("10x10", "8x18"): zint's size
// number, or 0 for a name that is none of them.
int datamatrix_size(const std::string &name);
std::string datamatrix_sizes();
std::span<const char *const> datamatrix_size_names();

}  // namespace pelu::label

#endif
