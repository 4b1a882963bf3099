/*
 * Turns the command line's forms into the JSON of one label. quick_label keeps a running y in
 * dots: each element is placed at y, which then grows by that element's height and a margin, so
 * the order of the blocks is the order on the label. Texts, codes and the image path go through
 * filled first, because the size of a QR code or an image depends on the final value.
 */
#include "quick_forms.h"

#include <algorithm>
#include <cmath>

#include <memory>
#include <vector>

#include "engine.h"
#include "failure.h"
#include "pelu_label.h"

namespace pelu::cli {
namespace {

using nlohmann::json;

constexpr int kMargin = 16;  // dots around and between the elements
constexpr int kBarcodeHeight = 80;
constexpr int kReadableTextHeight = 24;
constexpr int kQrModule = 4;
const char kSource[] = "the command line";
constexpr double kLongestLabelMm = 1000;

// names and texts are parallel arrays of pointers into the strings of values, so the map must stay
// unchanged during the call. option only tells error messages which option the text came from.
std::string filled(const std::string &text, const FieldValues &values,
                   const std::string &option) {
  std::vector<const char *> names, texts;
  for (const auto &[name, value] : values) {
    names.push_back(name.c_str());
    texts.push_back(value.c_str());
  }
  std::string where = std::string(kSource) + " (" + option + ")";
  char *result = nullptr;
  engine_check(pelu_label_fill_text(text.c_str(), names.data(), texts.data(),
                                    values.size(), where.c_str(), &result));
  // The text is copied into the returned string before owned frees the engine's buffer.
  std::unique_ptr<char, BytesFree> owned(result);
  return owned.get();
}

struct ImageSize {
  int width = 0, height = 0;
};

// The image's own size from its header; decoding and the other checks
// happen with the label.
ImageSize native_size(const std::string &file) {
  ImageSize size;
  if (pelu_label_png_file_size(file.c_str(), &size.width, &size.height) !=
      PELU_LABEL_OK)
    throw_engine_failure(std::string(kSource) + ": --image: ");
  return size;
}

int qr_modules(int version) {
  return 17 + 4 * version;
}

}  // namespace

json quick_label(const QuickForms &forms, const FieldValues &values) {
  // 104 mm at 203 dpi gives 831 dots.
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
    // 14 pt at 203 dpi is 39 dots; 39 * 5 / 4 is 48, and with the margin the next element starts
    // 64 dots lower.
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
    // The floor of 1 keeps the height that of a real symbol. Version 1 has 21 modules, so y grows
    // by 21 * 4 + 16 = 100.
    int version = std::max(1, pelu_label_qr_version(data.size(), 'M'));
    y += qr_modules(version) * kQrModule + kMargin;
  }
  if (forms.image) {
    std::string file = filled(*forms.image, values, "--image");
    ImageSize native = native_size(file);
    int width = forms.image_width;
    // Wider images are fitted to the label.
    if (width == 0 && native.width > width_dots - 2 * kMargin)
      width = width_dots - 2 * kMargin;
    json image = {
        {"type", "image"}, {"x", kMargin},           {"y", y},
        {"file", file},    {"dither", forms.dither}, {"invert", forms.invert}};
    if (width > 0) image["width"] = width;
    elements.push_back(image);
    // y has to grow by the height after scaling, which differs from the file's own once a width is
    // set.
    ImageSize scaled;
    pelu_label_scaled_size(native.width, native.height, width, 0, &scaled.width,
                           &scaled.height);
    y += scaled.height + kMargin;
  }
  // 1000 mm at 203 dpi is 7992 dots. By now y includes the bottom margin.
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
