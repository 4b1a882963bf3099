#include "quick_forms.h"

#include <algorithm>
#include <cmath>

#include "failure.h"
#include "fields.h"
#include "png_image.h"
#include "qr_size.h"

namespace pelu::cli {
namespace {

using nlohmann::json;

constexpr int kMargin = 16;  // dots around and between the elements
constexpr int kBarcodeHeight = 80;
constexpr int kReadableTextHeight = 24;
constexpr int kQrModule = 4;
const char kSource[] = "the command line";
constexpr double kLongestLabelMm = 1000;

std::string filled(const std::string &text, const FieldValues &values,
                   const std::string &option) {
  json value = text;
  fill_fields(value, values, std::string(kSource) + " (" + option + ")");
  return value.get<std::string>();
}

// The image's own size from its header; decoding and the other checks
// happen with the label.
ImageSize native_size(const std::string &file) {
  ImageSize size;
  std::string problem;
  if (!probe_png(file, size, problem))
    throw UsageError(std::string(kSource) + ": --image: " + problem);
  return size;
}

}  // namespace

json quick_label(const QuickForms &forms, const FieldValues &values) {
  int width_dots =
      static_cast<int>(std::lround(forms.width_mm * forms.dpi / 25.4));
  json elements = json::array();
  int y = kMargin;
  for (const std::string &text : forms.texts) {
    int size_dots =
        static_cast<int>(std::lround(forms.size_pt * forms.dpi / 72));
    elements.push_back({{"type", "ttf"},
                        {"x", kMargin},
                        {"y", y},
                        {"font", forms.font},
                        {"size_pt", forms.size_pt},
                        {"text", filled(text, values, "--text")}});
    y += size_dots * 5 / 4 + kMargin;
  }
  if (forms.barcode) {
    bool readable = true;
    elements.push_back({{"type", "barcode"},
                        {"x", kMargin},
                        {"y", y},
                        {"symbology", forms.symbology},
                        {"height", kBarcodeHeight},
                        {"readable", readable},
                        {"data", filled(*forms.barcode, values, "--barcode")}});
    y += kBarcodeHeight + kReadableTextHeight + kMargin;
  }
  if (forms.qr) {
    std::string data = filled(*forms.qr, values, "--qr");
    elements.push_back({{"type", "qr"},
                        {"x", kMargin},
                        {"y", y},
                        {"module", kQrModule},
                        {"data", data}});
    int version = std::max(1, qr_version(data.size(), 'M'));
    y += qr_modules(version) * kQrModule + kMargin;
  }
  if (forms.image) {
    std::string file = filled(*forms.image, values, "--image");
    ImageSize native = native_size(file);
    ImageOptions scaling;
    scaling.width = forms.image_width;
    // Wider images are fitted to the label.
    if (scaling.width == 0 && native.width > width_dots - 2 * kMargin)
      scaling.width = width_dots - 2 * kMargin;
    json image = {
        {"type", "image"}, {"x", kMargin},           {"y", y},
        {"file", file},    {"dither", forms.dither}, {"invert", forms.invert}};
    if (scaling.width > 0) image["width"] = scaling.width;
    elements.push_back(image);
    y += scaled_size(native, scaling).height + kMargin;
  }
  int longest =
      static_cast<int>(std::lround(kLongestLabelMm * forms.dpi / 25.4));
  if (y > longest)
    throw UsageError(std::string(kSource) + ": the stack is " +
                     std::to_string(y) +
                     " dots long, beyond the longest label of " +
                     std::to_string(longest) + " dots");
  return {{"dpi", forms.dpi},
          {"width_mm", forms.width_mm},
          {"length_dots", std::max(y, 40)},
          {"elements", elements}};
}

}  // namespace pelu::cli
