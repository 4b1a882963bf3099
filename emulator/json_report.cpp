/*
 * Turns a finished label into an indented JSON text. The report is built top down: image name and
 * size, settings, one object per element, then the warnings. Each element is dispatched on its
 * variant type to a builder for that type, and gets its drawn box added afterwards if it has one.
 * Strings holding raw command bytes are converted to UTF-8 first, because the JSON library throws
 * on invalid UTF-8 when it writes the text.
 */
#include "json_report.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <variant>

#include "symbols.h"

namespace pelu::emu {

namespace {

// Fields in the order they are set, as readers of the file see them.
using Json = nlohmann::ordered_json;

// Bytes of the command stream as text: each byte stands for the character
// of that code (Latin-1), so any byte sequence makes a valid JSON string.
std::string latin1(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // Codes from 0x80 up take two UTF-8 bytes, the top two bits in the first and the low six in
      // the second: 0xE9 becomes 0xC3 0xA9.
      utf8 += char(0xC0 | (byte >> 6));
      utf8 += char(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // High half first, so 0x4B gives "4b".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

int degrees(int quarter_turns) {
  return quarter_turns * 90;
}

// The nested braces become a JSON object, not an array, because every inner pair starts with a
// string key. The other builders rely on the same rule.
Json rectangle_json(const Rectangle &item) {
  return {{"type", "rectangle"},
          {"x0", item.x0},
          {"y0", item.y0},
          {"x1", item.x1},
          {"y1", item.y1}};
}

// Reports only how many bitmap bytes are held, not the bytes themselves. That count comes from the
// stored data and is not computed from bytes_per_row and rows.
Json graphic_json(const Graphic &item) {
  return {{"type", "graphic"}, {"x", item.x},
          {"y", item.y},       {"bytes_per_row", item.bytes_per_row},
          {"rows", item.rows}, {"bytes_kept", item.bits.size()}};
}

// The data goes out as hex, so binary content can be read back exactly; data_length counts bytes,
// half the number of hex digits. ecc is wrapped in a string because a bare char would be written
// as a number.
Json qr_json(const QrCode &item) {
  return {{"type", "qr"},
          {"x", item.x},
          {"y", item.y},
          {"mode", item.mode},
          {"qr_type", item.type},
          {"ecc", std::string(1, item.ecc)},
          {"mask", item.mask},
          {"module", item.module},
          {"rotation", degrees(item.rotation)},
          {"data_length", item.data.size()},
          {"data_hex", hex(item.data)}};
}

Json barcode_json(const Barcode &item) {
  // Null for a symbology that isn't found; the element is still reported, with the name "unknown".
  const Symbology *symbology = find_symbology(item.symbology);
  return {{"type", "barcode"},
          {"symbology", latin1(item.symbology)},
          {"name", symbology ? symbology->name : "unknown"},
          {"x", item.x},
          {"y", item.y},
          {"narrow", item.narrow},
          {"wide", item.wide},
          {"height", item.height},
          {"rotation", degrees(item.rotation)},
          {"human_readable", item.human_readable},
          {"data", latin1(item.data)}};
}

Json text_json(const Text &item) {
  Json text = {{"type", "text"},
               {"command", item.command},
               {"font", latin1(item.font)},
               {"x", item.x},
               {"y", item.y},
               {"em_width", item.em_width},
               {"em_height", item.em_height},
               {"gap", item.gap},
               {"rotation", degrees(item.rotation)},
               {"rotation_field", latin1(item.rotation_field)}};
  // The key is left out when there is nothing to show. Adding it here, before "text", keeps "text"
  // as the last key of this object, since keys stay in insertion order.
  if (!item.extra.empty()) text["extra"] = latin1(item.extra);
  text["text"] = latin1(item.text);
  return text;
}

Json element_json(const Element &element) {
  return std::visit(
      [](const auto &item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, Rectangle>) {
          return rectangle_json(item);
        } else if constexpr (std::is_same_v<Item, Graphic>) {
          return graphic_json(item);
        } else if constexpr (std::is_same_v<Item, QrCode>) {
          return qr_json(item);
        } else if constexpr (std::is_same_v<Item, Barcode>) {
          // The last branch takes whatever type is left, so a type added to Element needs its own
          // branch above it.
          return barcode_json(item);
        } else {
          return text_json(item);
        }
      },
      element);
}

}  // namespace

std::string json_report(const Label &label, const std::string &image_name) {
  Json report;
  report["image"] = latin1(image_name);
  report["dpi"] = label.dpi;
  report["width_dots"] = label.width_dots;
  report["height_dots"] = label.height_dots;
  report["settings"] = {{"length_mm", label.settings.length_mm},
                        {"Q", latin1(label.settings.q_line)},
                        {"H", latin1(label.settings.h_line)},
                        {"S", latin1(label.settings.s_line)}};
  Json elements = Json::array();
  for (std::size_t i = 0; i < label.elements.size(); ++i) {
    // boxes runs parallel to elements by index, but may be shorter or hold an empty entry; either
    // way the element is listed without a "box" key.
    Json element = element_json(label.elements[i]);
    // Where it was drawn, for viewers that outline it; none if skipped.
    if (i < label.boxes.size() && label.boxes[i]) {
      const Box &box = *label.boxes[i];
      element["box"] = {{"x", box.x},
                        {"y", box.y},
                        {"width", box.width},
                        {"height", box.height}};
    }
    elements.push_back(std::move(element));
  }
  // Starting from an explicit array makes a label without elements give [] instead of null; the
  // warnings below do the same.
  report["elements"] = std::move(elements);
  Json warnings = Json::array();
  for (const std::string &warning : label.warnings)
    warnings.push_back(latin1(warning));
  report["warnings"] = std::move(warnings);
  report["warnings_dropped"] = label.warnings_dropped;
  // ASCII only, bytes above 0x7F as \u00XX, as the file has always been.
  return report.dump(2, ' ', true) + "\n";
}

}  // namespace pelu::emu
