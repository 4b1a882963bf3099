/*
 * Renders a label by building its printer command stream and running that through the emulator, so
 * a preview shows what the commands draw. The same path, with a copy of the label cut down to one
 * element, tells where that element lands, which the edge warnings and the element boxes are made
 * from. Every element examined that way costs a full render.
 */
#include "render.h"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "draft.h"
#include "errors.h"
#include "pelu_emulator.h"

namespace pelu::label {
namespace {

// The stream exactly as the printer would get it, through the library.
std::string command_stream(Label label) {
  // The label came by value, so the caller's number of copies stays as it was.
  label.copies = 1;
  std::string stream, problem;
  if (!draft_label(label, stream, problem))
    throw InputError("cannot build the label's command stream: " + problem);
  return stream;
}

emu::RenderedLabel rendered(const Label &label) {
  std::string stream = command_stream(label);
  emu::Config config;
  config.dpi = label.dpi;
  config.width_mm = label.width_mm();
  config.length_mm = label.length_mm();
  // The span only views the bytes of `stream`, which therefore has to outlive this call.
  std::vector<emu::RenderedLabel> labels = emu::render_stream(
      std::span(reinterpret_cast<const std::uint8_t *>(stream.data()),
                stream.size()),
      config);
  if (labels.empty()) throw SystemError("the renderer made no label");
  // A label without an image carries the renderer's own reason, which becomes the message.
  if (labels.front().png.empty()) throw SystemError(labels.front().error);
  return std::move(labels.front());
}

// The union of the boxes the renderer reports, one per printer command; an
// element may take several commands (a box takes four lines).
std::optional<ElementBox> drawn_box(const std::string &report) {
  std::optional<ElementBox> united;
  nlohmann::json parsed = nlohmann::json::parse(report);
  for (const auto &item : parsed.at("elements")) {
    auto found = item.find("box");
    // Reported items without a box add nothing; if none has one, the result stays empty.
    if (found == item.end()) continue;
    ElementBox box{found->at("x"), found->at("y"), found->at("width"),
                   found->at("height")};
    if (!united) {
      united = box;
      continue;
    }
    // Both far edges are taken before x and y move, because the widths count from the old origin.
    // Boxes at x 10, width 20 and x 5, width 10 give right 30, x 5, width 25.
    int right = std::max(united->x + united->width, box.x + box.width);
    int bottom = std::max(united->y + united->height, box.y + box.height);
    united->x = std::min(united->x, box.x);
    united->y = std::min(united->y, box.y);
    united->width = right - united->x;
    united->height = bottom - united->y;
  }
  return united;
}

}  // namespace

Preview render_label(const Label &label) {
  emu::RenderedLabel whole = rendered(label);
  Preview preview;
  preview.png.assign(whole.png.begin(), whole.png.end());
  preview.report = whole.json;
  return preview;
}

std::vector<std::string> drawn_edge_warnings(const Label &label) {
  std::vector<std::string> warnings;
  // Keeps the label's size and dpi, so positions match those on the full label; only the elements
  // are swapped.
  Label alone = label;
  for (std::size_t i = 0; i < label.elements.size(); ++i) {
    const Element &element = label.elements[i];
    if (measured_by_engine(element)) continue;
    alone.elements = {element};
    std::optional<ElementBox> box = drawn_box(rendered(alone).json);
    if (!box) continue;
    // The path uses the index in the full label, not in `alone`. The 0LL makes the sums long long,
    // so they cannot overflow int.
    std::string warning =
        overrun_warning("/elements/" + std::to_string(i), label,
                        0LL + box->x + box->width, 0LL + box->y + box->height);
    if (!warning.empty()) warnings.push_back(std::move(warning));
  }
  return warnings;
}

std::vector<std::optional<ElementBox>> element_boxes(const Label &label) {
  // Each element alone, to know which of the renderer's boxes are its own.
  std::vector<std::optional<ElementBox>> boxes;
  Label alone = label;
  for (const Element &element : label.elements) {
    alone.elements = {element};
    // An element that draws nothing still gets an empty entry, so that index i here is element i
    // of the label.
    boxes.push_back(drawn_box(rendered(alone).json));
  }
  return boxes;
}

}  // namespace pelu::label
