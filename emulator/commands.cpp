/*
 * Turns one received command at a time into an updated setting or an element stored on the label;
 * no dots are painted here. read_command picks a reader by the line's prefix, the reader splits
 * the line and pulls its numbers through a FieldReader, and add checks the label's caps before it
 * stores the result. The label is the shared state: it holds the elements, the running totals the
 * caps are compared with, and the warnings. A line that is refused leaves a warning there and
 * yields kSkipped. A reader has to test ok() after its numeric reads and before it calls add,
 * because a failed read returns 0 just as a genuine zero does.
 */
#include "commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "fields.h"
#include "caps.h"

namespace pelu::emu {

namespace {

// Reads the numeric fields of one line; a field that is no number makes the
// line malformed, one out of range is clipped with a warning.
class FieldReader {
 public:
  FieldReader(std::string_view line, std::vector<std::string_view> fields,
              Label &label)
      : line_(line), fields_(std::move(fields)), label_(label) {}

  std::size_t size() const { return fields_.size(); }
  std::string_view text(std::size_t index) const { return fields_[index]; }
  bool ok() const { return ok_; }

  // A failed parse only clears ok_, which is never set again, so a reader can pull all its fields
  // in a row and test once. Clipping leaves ok_ alone: a module size of 100 with limits 1 to 64
  // gives 64 and a warning, and the line is still drawn.
  int number(std::size_t index, int low, int high, const char *what) {
    auto value = parse_int(fields_[index]);
    if (!value) {
      ok_ = false;
      return 0;
    }
    if (*value < low || *value > high) {
      label_.warn(std::string(what) + " " + std::to_string(*value) +
                  " clipped to " + std::to_string(low) + ".." +
                  std::to_string(high) + ": " + printable(line_));
      return std::clamp(*value, low, high);
    }
    return *value;
  }

  // The limits are those of int itself, so the clipping branch cannot be reached and the empty
  // name never shows up in a warning.
  int any_number(std::size_t index) {
    return number(index, INT32_MIN, INT32_MAX, "");
  }

  int coordinate(std::size_t index, const char *what) {
    return number(index, -kMaxCoordinate, kMaxCoordinate, what);
  }

  // A quarter-turn count 0..3; anything else is drawn unturned.
  int quarter_turns(std::size_t index) {
    int value = any_number(index);
    if (value >= 0 && value <= 3) return value;
    // A rotation that is no number came back as 0 and has already returned. ok_ is false here only
    // through an earlier field, and then the caller reports the whole line as malformed, so a
    // rotation warning would be noise.
    if (ok_)
      label_.warn("rotation " + std::to_string(value) +
                  " is not 0..3, drawn unturned: " + printable(line_));
    return 0;
  }

 private:
  std::string_view line_;
  std::vector<std::string_view> fields_;
  Label &label_;
  bool ok_ = true;
};

Outcome malformed(std::string_view line, Label &label) {
  label.warn("malformed line skipped: " + printable(line));
  return Outcome::kSkipped;
}

// Counts only the variable-length content that a client can make large; a rectangle counts as 0
// and is bounded by the element cap alone.
std::size_t held_bytes(const Element &element) {
  return std::visit(
      [](const auto &item) -> std::size_t {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, Graphic>) return item.bits.size();
        if constexpr (std::is_same_v<Item, QrCode>) return item.data.size();
        if constexpr (std::is_same_v<Item, Barcode>) return item.data.size();
        if constexpr (std::is_same_v<Item, Text>) return item.text.size();
        return 0;
      },
      element);
}

// All three caps are tested before any total changes, so a refused element leaves the label's
// counts as they were and a smaller or different one may still fit later.
Outcome add(Element element, std::string_view line, Label &label) {
  if (label.elements.size() >= kMaxElements) {
    label.warn("more than " + std::to_string(kMaxElements) +
               " elements, line skipped: " + printable(line));
    return Outcome::kSkipped;
  }
  // Measured before the element is moved into the list, since a moved-from element no longer tells
  // its size.
  std::size_t bytes = held_bytes(element);
  // Filling the label to exactly kMaxLabelBytes is allowed; one byte more is refused.
  if (label.element_bytes + bytes > kMaxLabelBytes) {
    label.warn("label holds more than " + std::to_string(kMaxLabelBytes) +
               " bytes of data, line skipped: " + printable(line));
    return Outcome::kSkipped;
  }
  bool code = std::holds_alternative<QrCode>(element) ||
              std::holds_alternative<Barcode>(element);
  if (code && label.codes >= kMaxCodes) {
    label.warn("more than " + std::to_string(kMaxCodes) +
               " codes, line skipped: " + printable(line));
    return Outcome::kSkipped;
  }
  label.codes += code ? 1 : 0;
  label.element_bytes += bytes;
  label.elements.push_back(std::move(element));
  return Outcome::kDrawn;
}

Outcome read_rectangle(std::string_view line, Label &label) {
  FieldReader fields(line, split_fields(line.substr(3), 5), label);
  if (fields.size() != 4) return malformed(line, label);
  // Initializers in braces are evaluated left to right, so clipping warnings come in the order of
  // the fields. The two corners are stored as given, without sorting them.
  Rectangle rectangle{fields.coordinate(0, "x"), fields.coordinate(1, "y"),
                      fields.coordinate(2, "x"), fields.coordinate(3, "y")};
  if (!fields.ok()) return malformed(line, label);
  return add(rectangle, line, label);
}

Outcome read_graphic(const Command &command, Label &label) {
  std::string_view line = command.line;
  FieldReader fields(line, split_fields(line.substr(1), 5), label);
  if (fields.size() != 4) return malformed(line, label);
  Graphic graphic;
  graphic.x = fields.coordinate(0, "x");
  graphic.y = fields.coordinate(1, "y");
  // The size fields are not clipped like coordinates: they describe how the payload is laid out,
  // and another row width would shift each row after the first.
  graphic.bytes_per_row = fields.any_number(2);
  graphic.rows = fields.any_number(3);
  // Without a size no rows were taken, so nothing can be drawn.
  if (!fields.ok() || graphic.bytes_per_row < 0 || graphic.rows < 0)
    return malformed(line, label);
  // A short graphic is still drawn from the bytes that came, whereas read_qr drops a short code:
  // missing rows leave the rest of a picture usable.
  if (command.received < command.announced)
    label.warn("graphic cut short, " + std::to_string(command.received) +
               " of " + std::to_string(command.announced) +
               " bytes drawn: " + printable(line));
  graphic.bits = command.payload;
  return add(std::move(graphic), line, label);
}

// Field 7 is counted but not read here, so its content cannot make the line malformed.
Outcome read_qr(const Command &command, Label &label) {
  std::string_view line = command.line;
  FieldReader fields(line, split_fields(line.substr(1), 9), label);
  if (fields.size() != 9) return malformed(line, label);
  QrCode qr;
  qr.x = fields.coordinate(0, "x");
  qr.y = fields.coordinate(1, "y");
  qr.mode = fields.any_number(2);
  qr.type = fields.any_number(3);
  qr.mask = fields.any_number(5);
  qr.module = fields.number(6, 1, kMaxQrModule, "module size");
  qr.rotation = fields.quarter_turns(8);
  if (!fields.ok()) return malformed(line, label);
  std::string_view ecc = fields.text(4);
  // The length test comes first because ecc[0] needs a character to exist; it also turns down
  // longer fields such as "LM". A bad level costs only a warning, and qr.ecc keeps its initial
  // value.
  if (ecc.size() == 1 &&
      std::string_view("LMQH").find(ecc[0]) != std::string_view::npos) {
    qr.ecc = ecc[0];
  } else {
    label.warn("error correction level is not L, M, Q or H, M used: " +
               printable(line));
  }
  // The first test catches data that stopped early, the second data that arrived but was not all
  // kept, as with 10000 bytes announced and received but 8192 held. A QR code built from part of
  // its data would carry a different message, so it is skipped.
  if (command.received < command.announced ||
      command.payload.size() < command.announced) {
    label.warn("QR code skipped, its data did not arrive whole: " +
               printable(line));
    return Outcome::kSkipped;
  }
  qr.data = command.payload;
  return add(std::move(qr), line, label);
}

Outcome read_barcode(std::string_view line, Label &label) {
  FieldReader fields(line, split_fields(line.substr(1), 9), label);
  if (fields.size() != 9) return malformed(line, label);
  Barcode barcode;
  barcode.symbology = fields.text(0);
  barcode.x = fields.coordinate(1, "x");
  barcode.y = fields.coordinate(2, "y");
  // Narrow and wide are clipped separately and not compared, so wide may end up no larger than
  // narrow.
  barcode.narrow = fields.number(3, 1, kMaxBarWidth, "narrow bar width");
  barcode.wide = fields.number(4, 1, kMaxBarWidth, "wide bar width");
  barcode.height = fields.number(5, 1, kMaxCanvasHeight, "bar height");
  barcode.rotation = fields.quarter_turns(6);
  barcode.human_readable = fields.any_number(7) != 0;
  barcode.data = fields.text(8);
  if (!fields.ok()) return malformed(line, label);
  return add(std::move(barcode), line, label);
}

// Only the first character counts, so "1E" gives 1 and "12" gives 1 too, while quarter_turns would
// take 12 as out of range. A bad field never rejects the line. The callers store the whole field
// in rotation_field beside the digit.
int rotation_digit(std::string_view field, std::string_view line,
                   Label &label) {
  if (!field.empty() && field[0] >= '0' && field[0] <= '3')
    return field[0] - '0';
  label.warn("rotation field does not start with 0..3, drawn unturned: " +
             printable(line));
  return 0;
}

// "A" and "V": font, x, y, multipliers, gap, rotation, text.
Outcome read_printer_font_text(std::string_view line, Label &label) {
  FieldReader fields(line, split_fields(line.substr(1), 8), label);
  if (fields.size() != 8) return malformed(line, label);
  Text text;
  // Keeps which of the two letters introduced the line, as both share this reader.
  text.command = line.substr(0, 1);
  text.font = fields.text(0);
  text.x = fields.coordinate(1, "x");
  text.y = fields.coordinate(2, "y");
  int across = fields.number(3, 1, kMaxTextMultiplier, "multiplier");
  int down = fields.number(4, 1, kMaxTextMultiplier, "multiplier");
  text.gap = fields.number(5, 0, kMaxTextDots, "gap");
  // Tested before the font and rotation are looked at, so a malformed line adds no warnings about
  // those.
  if (!fields.ok()) return malformed(line, label);
  int base = font_height(text.font);
  if (base == 0) {
    label.warn("unknown font id, font 3 used: " + printable(line));
    base = font_height("3");
  }
  // Font 4 is 24 dots, so multipliers of 2 across and 3 down give an em of 48 by 72. The largest
  // result, 96 times 10, is 960 and stays below kMaxTextDots.
  text.em_width = base * across;
  text.em_height = base * down;
  text.rotation_field = fields.text(6);
  text.rotation = rotation_digit(text.rotation_field, line, label);
  text.text = fields.text(7);
  return add(std::move(text), line, label);
}

// "AT": font, x, y, width and height in dots, gap, rotation, font name,
// one more number, text.
Outcome read_scalable_text(std::string_view line, Label &label) {
  FieldReader fields(line, split_fields(line.substr(2), 10), label);
  if (fields.size() != 10) return malformed(line, label);
  Text text;
  text.command = "AT";
  text.font = fields.text(0);
  text.x = fields.coordinate(1, "x");
  text.y = fields.coordinate(2, "y");
  // The size comes straight from the line, so the font id is stored without a lookup and an
  // unknown one brings no warning.
  text.em_width = fields.number(3, 1, kMaxTextDots, "character width");
  text.em_height = fields.number(4, 1, kMaxTextDots, "character height");
  text.gap = fields.number(5, 0, kMaxTextDots, "gap");
  if (!fields.ok()) return malformed(line, label);
  text.rotation_field = fields.text(6);
  text.rotation = rotation_digit(text.rotation_field, line, label);
  // Both fields are kept as raw text, joined by a comma; neither is parsed, so neither can make
  // the line malformed.
  text.extra = std::string(fields.text(7)) + "," + std::string(fields.text(8));
  text.text = fields.text(9);
  return add(std::move(text), line, label);
}

Outcome read_length(std::string_view line, Settings &settings, Label &label) {
  auto fields = split_fields(line.substr(2), 4);
  auto length = parse_int(fields[0]);
  if (!length) return malformed(line, label);
  // The longest label whose canvas fits at the lowest useful resolution.
  constexpr int kMaxLengthMm = 1200;
  // An unusable length is not clipped to the nearest limit: the previous one stays in force.
  if (*length < 1 || *length > kMaxLengthMm) {
    label.warn("label length " + std::to_string(*length) + " mm is not 1.." +
               std::to_string(kMaxLengthMm) + ", kept at " +
               std::to_string(settings.length_mm) + ": " + printable(line));
  } else {
    settings.length_mm = *length;
  }
  // Stored even when the length was turned down: after "^Q5000,3" the length is unchanged but
  // q_line reads "5000,3". A malformed line has returned earlier and changes neither.
  settings.q_line = line.substr(2);
  return Outcome::kSetting;
}

}  // namespace

// Returns 0 for an unknown id, which callers must handle before using it as a size. Ids "4" and
// "D" both give 24; lower-case letters are unknown.
int font_height(std::string_view font_id) {
  // Font ids 1 to 8, with A to H as their other names.
  static constexpr std::array<int, 8> kHeights = {12, 16, 20, 24,
                                                  32, 48, 64, 96};
  if (font_id.size() != 1) return 0;
  char id = font_id[0];
  if (id >= '1' && id <= '8') return kHeights[std::size_t(id - '1')];
  if (id >= 'A' && id <= 'H') return kHeights[std::size_t(id - 'A')];
  return 0;
}

// The order of the tests matters where one prefix begins another: "AT" has to come before "A", or
// scalable text would be read as printer-font text with a font id of "T". No font id is lost by
// this, as the letters end at H.
Outcome read_command(const Command &command, Settings &settings, Label &label) {
  std::string_view line = command.line;
  if (line.starts_with("^Q")) return read_length(line, settings, label);
  // The values of ^H and ^S are kept as text without parsing, so no content of theirs is refused
  // or warned about here.
  if (line.starts_with("^H")) {
    settings.h_line = line.substr(2);
    return Outcome::kSetting;
  }
  if (line.starts_with("^S")) {
    settings.s_line = line.substr(2);
    return Outcome::kSetting;
  }
  if (line.starts_with("Lo,")) return read_rectangle(line, label);
  if (line.starts_with("AT")) return read_scalable_text(line, label);
  if (line.starts_with("A") || line.starts_with("V"))
    return read_printer_font_text(line, label);
  if (line.starts_with("B")) return read_barcode(line, label);
  if (line.starts_with("W")) return read_qr(command, label);
  if (line.starts_with("Q")) return read_graphic(command, label);
  label.warn("unknown line skipped: " + printable(line));
  return Outcome::kSkipped;
}

}  // namespace pelu::emu
