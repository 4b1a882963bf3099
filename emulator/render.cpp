/*
 * Paints a label's elements in order onto a new canvas and notes in label.boxes where each one
 * went. For every element, render() points box_ at its slot and draw() picks the routine for its
 * type. Rectangles and graphics go straight to the canvas; codes and text are first built as
 * separate images, then place() charges them to the label's dot budget, turns them and fills in
 * the box. An element that is skipped leaves its box empty.
 */
#include "render.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <variant>

#include "caps.h"
#include "fields.h"
#include "symbols.h"

namespace pelu::emu {

namespace {

void draw_rectangle(Canvas &canvas, const Rectangle &rectangle) {
  // The two corners may come in any order, so they are sorted into top left and bottom right
  // first.
  canvas.fill(std::min(rectangle.x0, rectangle.x1),
              std::min(rectangle.y0, rectangle.y1),
              std::max(rectangle.x0, rectangle.x1),
              std::max(rectangle.y0, rectangle.y1));
}

void draw_graphic(Canvas &canvas, const Graphic &graphic) {
  canvas.blit(graphic.x, graphic.y, graphic.bytes_per_row, graphic.rows,
              graphic.bits);
}

// Where the rows that arrived went; none when none did. The width is
// capped, as a header may announce any number of bytes per row.
std::optional<Box> graphic_box(const Graphic &graphic) {
  if (graphic.bytes_per_row <= 0) return std::nullopt;
  // Counts whole rows in the data itself, not the announced number: 250 bytes at 100 per row make
  // 2 rows, and the partial third is left out.
  int rows = int(graphic.bits.size() / std::size_t(graphic.bytes_per_row));
  if (rows == 0) return std::nullopt;
  // Eight dots per byte, multiplied in 64 bits because an int would overflow above 268,435,455
  // bytes per row.
  long long width = 8LL * graphic.bytes_per_row;
  return Box{graphic.x, graphic.y,
             int(std::min<long long>(width, std::numeric_limits<int>::max())),
             rows};
}

// Human-readable text under the bars: a size that grows with the bars.
int readable_text_height(const Barcode &barcode) {
  // A narrow bar of 1 gives 12, 3 gives 30, and 5 or more gives 48.
  return std::clamp(barcode.narrow * 10, 12, 48);
}

}  // namespace

Canvas Renderer::render(Label &label) {
  Canvas canvas(label.width_dots, label.height_dots);
  dots_left_ = kMaxDrawnDots;
  // Sized before the loop, so the pointers taken into it stay valid; boxes of an earlier rendering
  // are cleared too.
  label.boxes.assign(label.elements.size(), std::nullopt);
  for (std::size_t i = 0; i < label.elements.size(); ++i) {
    box_ = &label.boxes[i];
    draw(canvas, label, label.elements[i]);
  }
  box_ = nullptr;
  return canvas;
}

void Renderer::draw(Canvas &canvas, Label &label, const Element &element) {
  std::visit(
      [&](const auto &item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, Rectangle>) {
          draw_rectangle(canvas, item);
          *box_ = Box{std::min(item.x0, item.x1), std::min(item.y0, item.y1),
                      std::abs(item.x1 - item.x0), std::abs(item.y1 - item.y0)};
        } else if constexpr (std::is_same_v<Item, Graphic>) {
          draw_graphic(canvas, item);
          *box_ = graphic_box(item);
        } else if constexpr (std::is_same_v<Item, QrCode>) {
          draw_qr_code(canvas, label, item);
        } else if constexpr (std::is_same_v<Item, Barcode>) {
          draw_barcode(canvas, label, item);
        } else {
          // Takes whatever type is left, here Text; a new element type needs a branch of its own
          // above.
          draw_text(canvas, label, item);
        }
      },
      element);
}

void Renderer::place(Canvas &canvas, Label &label, const Canvas &image, int x,
                     int y, int quarter_turns, const char *what) {
  long long dots = (long long)image.width() * image.height();
  // An image too big for what is left uses up the whole budget, so the check below warns and skips
  // it. Smaller codes and text after it are skipped as well. One that fits exactly is still drawn
  // and leaves zero.
  if (dots > dots_left_) dots_left_ = 0;
  if (budget_spent(label, what, x, y)) return;
  dots_left_ -= dots;
  draw_turned(canvas, image, x, y, quarter_turns);
  // An odd number of quarter turns swaps the sides: a 200 x 50 image covers 50 x 200 dots.
  bool sideways = quarter_turns % 2 != 0;
  *box_ = Box{x, y, sideways ? image.height() : image.width(),
              sideways ? image.width() : image.height()};
}

bool Renderer::budget_spent(Label &label, const char *what, int x, int y) {
  if (dots_left_ > 0) return false;
  label.warn(std::string(what) + " at " + std::to_string(x) + "," +
             std::to_string(y) + " not drawn: the label has drawn " +
             std::to_string(kMaxDrawnDots) + " dots of codes and text");
  return true;
}

void Renderer::draw_qr_code(Canvas &canvas, Label &label, const QrCode &qr) {
  if (budget_spent(label, "QR code", qr.x, qr.y)) return;
  std::string error;
  std::optional<Canvas> image = draw_qr(qr, error);
  if (!image) {
    label.warn("QR code at " + std::to_string(qr.x) + "," +
               std::to_string(qr.y) + " not drawn: " + error);
    return;
  }
  place(canvas, label, *image, qr.x, qr.y, qr.rotation, "QR code");
}

void Renderer::draw_barcode(Canvas &canvas, Label &label,
                            const Barcode &barcode) {
  if (budget_spent(label, "barcode", barcode.x, barcode.y)) return;
  std::string readable, error;
  std::optional<Canvas> bars = draw_bars(barcode, readable, error);
  if (!bars) {
    label.warn("barcode " + printable(barcode.symbology) + " at " +
               std::to_string(barcode.x) + "," + std::to_string(barcode.y) +
               " not drawn: " + error);
    return;
  }
  std::optional<Canvas> text;
  if (barcode.human_readable && !readable.empty()) {
    int size = readable_text_height(barcode);
    // If this gives no image, the bars are placed alone and no warning is added.
    text = font_.draw(readable, size, size, 0, error);
  }
  if (!text) {
    place(canvas, label, *bars, barcode.x, barcode.y, barcode.rotation,
          "barcode");
    return;
  }
  // Bars and text are joined upright into one image, so that a rotation turns them together and
  // the budget is charged once for both. The narrower part is centred: with bars 200 dots wide and
  // text 140, the text starts at 30.
  int gap = barcode.narrow * 2;
  Canvas whole(std::max(bars->width(), text->width()),
               bars->height() + gap + text->height());
  draw_turned(whole, *bars, (whole.width() - bars->width()) / 2, 0, 0);
  draw_turned(whole, *text, (whole.width() - text->width()) / 2,
              bars->height() + gap, 0);
  place(canvas, label, whole, barcode.x, barcode.y, barcode.rotation,
        "barcode");
}

void Renderer::draw_text(Canvas &canvas, Label &label, const Text &text) {
  if (budget_spent(label, "text", text.x, text.y)) return;
  std::string error;
  std::optional<Canvas> image =
      font_.draw(text.text, text.em_width, text.em_height, text.gap, error);
  // Error and image are checked separately: text that draws with an error is both reported and
  // placed.
  if (!error.empty())
    label.warn("text at " + std::to_string(text.x) + "," +
               std::to_string(text.y) + ": " + error);
  if (image)
    place(canvas, label, *image, text.x, text.y, text.rotation, "text");
}

}  // namespace pelu::emu
