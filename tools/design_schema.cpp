#include "design_schema.h"

#include <string>

#include "pelu_label.h"

namespace pelu::cli {

namespace {

using nlohmann::json;

constexpr int kCoordinateMax = 99999;

json integer(std::string_view key, int min, int max, json fallback = nullptr) {
  json entry = {{"key", key}, {"kind", "int"}, {"min", min}, {"max", max}};
  if (!fallback.is_null()) entry["default"] = fallback;
  return entry;
}

json number(std::string_view key, double min, double max) {
  return {{"key", key}, {"kind", "number"}, {"min", min}, {"max", max}};
}

json text(std::string_view key, json fallback = nullptr) {
  json entry = {{"key", key}, {"kind", "text"}};
  if (!fallback.is_null()) entry["default"] = fallback;
  return entry;
}

json choice(std::string_view key, json choices, json fallback) {
  return {{"key", key},
          {"kind", "choice"},
          {"choices", std::move(choices)},
          {"default", std::move(fallback)}};
}

json flag(std::string_view key, bool fallback) {
  return {{"key", key}, {"kind", "bool"}, {"default", fallback}};
}

json rotation() {
  return choice("rotation", {0, 90, 180, 270}, 0);
}

json symbologies() {
  json names = json::array();
  for (std::size_t i = 0; pelu_label_symbology_name(i) != nullptr; ++i)
    names.push_back(pelu_label_symbology_name(i));
  return names;
}

// Where each element starts: the keys every element has, then its own.
json element(std::vector<json> own) {
  json keys = json::array(
      {integer("x", 0, kCoordinateMax, 0), integer("y", 0, kCoordinateMax, 0)});
  for (json &key : own) keys.push_back(std::move(key));
  return keys;
}

json element_keys() {
  return {
      {"line", element({integer("length", 1, kCoordinateMax, 100),
                        integer("thickness", 1, kCoordinateMax, 2),
                        choice("direction", {"horizontal", "vertical"},
                               "horizontal")})},
      {"box", element({integer("width", 1, kCoordinateMax, 100),
                       integer("height", 1, kCoordinateMax, 100),
                       integer("thickness", 1, kCoordinateMax, 2)})},
      {"text",
       element({text("text", "Text"),
                choice("font",
                       {"1", "2", "3", "4", "5", "6", "7", "8", "A", "B", "C",
                        "D", "E", "F", "G", "H"},
                       "3"),
                integer("scale_x", 1, 10, 1), integer("scale_y", 1, 10, 1),
                integer("gap", 0, 99, 0), rotation()})},
      // The font is typed in: the fonts the engine finds are offered as
      // suggestions once it can list them.
      {"ttf",
       element({text("text", "Text"), text("font", "DejaVu Sans"),
                number("size_pt", 1, 1000), integer("size_dots", 1, 8000),
                integer("width_dots", 1, 8000), rotation()})},
      {"barcode", element({text("data", "12345678"),
                           choice("symbology", symbologies(), "code128"),
                           integer("narrow", 1, 10, 2), integer("wide", 1, 30),
                           integer("height", 1, kCoordinateMax, 80),
                           flag("readable", true), rotation()})},
      {"qr", element({text("data", "https://example.com"), text("data_hex"),
                      text("data_base64"), integer("module", 1, 40, 4),
                      choice("level", {"L", "M", "Q", "H"}, "M"),
                      integer("mask", 0, 8, 8), rotation()})},
      {"image",
       element({{{"key", "file"}, {"kind", "file"}},
                integer("width", 1, 8000),
                integer("height", 1, 8000),
                choice("dither", {"threshold", "floyd-steinberg"}, "threshold"),
                integer("threshold", 1, 255, 128),
                flag("invert", false)})},
  };
}

json label_keys() {
  return json::array({
      text("stock"),
      choice("dpi", {203, 300}, 203),
      number("width_mm", 5, 1000),
      integer("width_dots", 1, kCoordinateMax),
      number("length_mm", 5, 1000),
      integer("length_dots", 1, kCoordinateMax),
      integer("gap_mm", 0, 99, 3),
      integer("heat", 0, 30, 8),
      integer("speed", 1, 9, 4),
      integer("copies", 1, 1000, 1),
      text("description"),
      {{"key", "samples"}, {"kind", "samples"}},
      {{"key", "elements"}, {"kind", "elements"}},
  });
}

}  // namespace

json design_schema() {
  return {{"label", label_keys()}, {"elements", element_keys()}};
}

std::vector<std::string> documented_keys(std::string_view type) {
  json schema = design_schema();
  const json *keys = nullptr;
  if (type.empty()) {
    keys = &schema["label"];
  } else {
    auto found = schema["elements"].find(std::string(type));
    if (found == schema["elements"].end()) return {};
    keys = &*found;
  }
  std::vector<std::string> names;
  if (!type.empty()) names.push_back("type");
  for (const json &key : *keys) names.push_back(key["key"]);
  return names;
}

}  // namespace pelu::cli
