// Draws a label's elements onto its canvas.
#ifndef PELU_EMULATOR_RENDER_H
#define PELU_EMULATOR_RENDER_H

#include "canvas.h"
#include "label.h"
#include "mono_font.h"

namespace pelu::emu {

class Renderer {
 public:
  // Elements that cannot be drawn are skipped with a warning in the label.
  Canvas render(Label &label);

  const MonoFont &font() const { return font_; }

 private:
  void draw(Canvas &canvas, Label &label, const Element &element);
  void draw_barcode(Canvas &canvas, Label &label, const Barcode &barcode);
  void draw_text(Canvas &canvas, Label &label, const Text &text);

  MonoFont font_;
};

}  // namespace pelu::emu

#endif
