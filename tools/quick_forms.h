// A label from the command line alone: text, a barcode, a QR code and an
// image stacked top to bottom in that order.
#ifndef PELU_TOOL_QUICK_FORMS_H
#define PELU_TOOL_QUICK_FORMS_H

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelu::cli {

using FieldValues = std::map<std::string, std::string>;

struct QuickForms {
  std::vector<std::string> texts;
  std::string font = "DejaVu Sans";
  double size_pt = 14;
  std::optional<std::string> barcode;
  std::string symbology = "code128";
  std::optional<std::string> qr;
  std::optional<std::string> image;
  int image_width = 0;
  std::string dither = "threshold";
  bool invert = false;
  double width_mm = 104;
  int dpi = 203;

  bool any() const { return !texts.empty() || barcode || qr || image; }
};

// The label file the quick forms stand for, with the fields of their
// values filled, so the stack is laid out from the real data.
nlohmann::json quick_label(const QuickForms &forms, const FieldValues &values);

}  // namespace pelu::cli

#endif
