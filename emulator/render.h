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
  void draw_qr_code(Canvas &canvas, Label &label, const QrCode &qr);
  void draw_barcode(Canvas &canvas, Label &label, const Barcode &barcode);
  void draw_text(Canvas &canvas, Label &label, const Text &text);
  // Places an element's image, or skips it with a warning once the label
  // has used up its budget of drawn dots.
  void place(Canvas &canvas, Label &label, const Canvas &image, int x, int y,
             int quarter_turns, const char *what);
  // True, with a warning, once the budget is spent: later code and text
  // images are not even built.
  bool budget_spent(Label &label, const char *what, int x, int y);

  MonoFont font_;
  long long dots_left_ = 0;
  std::optional<Box> *box_ = nullptr;  // of the element being drawn
};

}  // namespace pelu::emu

#endif
