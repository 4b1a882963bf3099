// Text boxes: paragraphs wrapped into a box, shaped and ordered for their
// scripts and drawn on the host into a 1-bit image.
#ifndef PELU_LABEL_TEXT_BOX_H
#define PELU_LABEL_TEXT_BOX_H

#include <string>
#include <vector>

#include "bitmap.h"

namespace pelu::label {

enum class TextAlign { start, left, center, right, justify };
enum class TextVAlign { top, middle, bottom };

// How a box is laid out, its keys checked.
struct TextBoxStyle {
  int width = 0, height = 0;  // dots, before rotation
  std::string font_path;      // the file found for `font`
  int size_dots = 0;          // the em size
  bool fit = false;           // shrink towards min_size_dots until it fits
  int min_size_dots = 0;
  // `start`: the side a paragraph's base direction starts from.
  TextAlign align = TextAlign::start;
  TextVAlign valign = TextVAlign::top;
  double line_spacing = 1;  // times the font's line height
  int quarter_turns = 0;
  bool reverse = false;  // white text on a black box
};

struct TextBoxDrawing {
  Bitmap bitmap;
  int size_dots = 0;  // the size it was drawn at
  // Characters no installed font holds, drawn as the font's missing-glyph
  // box, each once.
  std::u32string missing;
};

// "U+05D0 'א'", the character named in messages (its number alone when it
// has no visible form).
std::string character_name(char32_t character);

// Lays `text` (paragraphs split by line breaks) out in the box and draws
// it; false, with why it does not fit or cannot be drawn, otherwise.
bool draw_text_box(const std::u32string &text, const TextBoxStyle &style,
                   TextBoxDrawing &drawing, std::string &problem);

}  // namespace pelu::label

#endif
