// The label rendered offline by the emulator's renderer: the library's
// command stream for it, fed to an emulated printer.
#ifndef PELU_LABEL_RENDER_H
#define PELU_LABEL_RENDER_H

#include <optional>
#include <string>
#include <vector>

#include "label.h"

namespace pelu::label {

struct ElementBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Preview {
  std::string png;
  std::string report;  // the renderer's JSON report of the label
};

// The first copy; InputError when the library refuses an element,
// SystemError when the renderer draws nothing.
Preview render_label(const Label &label);

// Where each element of the label is drawn, none where nothing was; each
// element is rendered alone for it, so only a designer asks.
std::vector<std::optional<ElementBox>> element_boxes(const Label &label);

// Warnings for the elements the engine cannot measure (printer-font text,
// TrueType text, barcodes) that run past the label's edge as the renderer
// draws them; each such element is rendered alone for it.
std::vector<std::string> drawn_edge_warnings(const Label &label);

}  // namespace pelu::label

#endif
