#include "json_report.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <variant>

#include "symbols.h"

namespace pelu::emu {

namespace {

// Bytes of the command stream as a JSON string: each byte stands for the
// character of that code (Latin-1), so any byte sequence is valid JSON.
std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    }
  }
  return out + "\"";
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

class Object {
 public:
  Object &field(std::string_view name, std::string_view raw_value) {
    text_ += text_.empty() ? "{" : ", ";
    text_ += quoted(name) + ": ";
    text_ += raw_value;
    return *this;
  }
  Object &number(std::string_view name, long long value) {
    return field(name, std::to_string(value));
  }
  Object &string(std::string_view name, std::string_view value) {
    return field(name, quoted(value));
  }
  std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

int degrees(int quarter_turns) {
  return quarter_turns * 90;
}

std::string element_json(const Element &element) {
  return std::visit(
      [](const auto &item) {
        using Item = std::decay_t<decltype(item)>;
        Object object;
        if constexpr (std::is_same_v<Item, Rectangle>) {
          object.string("type", "rectangle")
              .number("x0", item.x0)
              .number("y0", item.y0)
              .number("x1", item.x1)
              .number("y1", item.y1);
        } else if constexpr (std::is_same_v<Item, Graphic>) {
          object.string("type", "graphic")
              .number("x", item.x)
              .number("y", item.y)
              .number("bytes_per_row", item.bytes_per_row)
              .number("rows", item.rows)
              .number("bytes_kept", (long long)item.bits.size());
        } else if constexpr (std::is_same_v<Item, QrCode>) {
          object.string("type", "qr")
              .number("x", item.x)
              .number("y", item.y)
              .number("mode", item.mode)
              .number("qr_type", item.type)
              .string("ecc", std::string(1, item.ecc))
              .number("mask", item.mask)
              .number("module", item.module)
              .number("rotation", degrees(item.rotation))
              .number("data_length", (long long)item.data.size())
              .string("data_hex", hex(item.data));
        } else if constexpr (std::is_same_v<Item, Barcode>) {
          const Symbology *symbology = find_symbology(item.symbology);
          object.string("type", "barcode")
              .string("symbology", item.symbology)
              .string("name", symbology ? symbology->name : "unknown")
              .number("x", item.x)
              .number("y", item.y)
              .number("narrow", item.narrow)
              .number("wide", item.wide)
              .number("height", item.height)
              .number("rotation", degrees(item.rotation))
              .field("human_readable", item.human_readable ? "true" : "false")
              .string("data", item.data);
        } else {
          object.string("type", "text")
              .string("command", item.command)
              .string("font", item.font)
              .number("x", item.x)
              .number("y", item.y)
              .number("em_width", item.em_width)
              .number("em_height", item.em_height)
              .number("gap", item.gap)
              .number("rotation", degrees(item.rotation))
              .string("rotation_field", item.rotation_field);
          if (!item.extra.empty()) object.string("extra", item.extra);
          object.string("text", item.text);
        }
        return object.done();
      },
      element);
}

template <typename Items, typename Format>
std::string array(const Items &items, Format format) {
  std::string out = "[";
  for (const auto &item : items) {
    if (out.size() > 1) out += ",";
    out += "\n    " + format(item);
  }
  return out + (out.size() > 1 ? "\n  ]" : "]");
}

}  // namespace

std::string json_report(const Label &label, const std::string &image_name) {
  Object settings;
  settings.number("length_mm", label.settings.length_mm)
      .string("Q", label.settings.q_line)
      .string("H", label.settings.h_line)
      .string("S", label.settings.s_line);
  std::string out = "{\n";
  out += "  \"image\": " + quoted(image_name) + ",\n";
  out += "  \"dpi\": " + std::to_string(label.dpi) + ",\n";
  out += "  \"width_dots\": " + std::to_string(label.width_dots) + ",\n";
  out += "  \"height_dots\": " + std::to_string(label.height_dots) + ",\n";
  out += "  \"settings\": " + settings.done() + ",\n";
  out += "  \"elements\": " + array(label.elements, element_json) + ",\n";
  out += "  \"warnings\": " +
         array(label.warnings, [](const std::string &w) { return quoted(w); }) +
         ",\n";
  out += "  \"warnings_dropped\": " + std::to_string(label.warnings_dropped) +
         "\n}\n";
  return out;
}

}  // namespace pelu::emu
