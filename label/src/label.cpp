// Label files: JSON to a checked Label, with a message for every mistake
// that names the file, the element and what to change.
#include "label.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "barcode_data.h"
#include "bounded_file.h"
#include "code2d.h"
#include "csv_rows.h"
#include "errors.h"
#include "fields.h"
#include "font_lookup.h"
#include "label_json.h"
#include "png_image.h"
#include "qr_size.h"
#include "quote.h"
#include "schema.h"
#include "shapes.h"
#include "stock.h"
#include "text_box.h"
#include "text_codec.h"
#include "values.h"

namespace pelu::label {
namespace {

using nlohmann::json;

// Command lines hold at most 299 characters; text is kept well inside.
constexpr size_t kMaxTextBytes = 200;
// The library draws at most this many characters of TrueType text.
constexpr size_t kMaxTrueTypeCharacters = 256;
// The value published through kLimits. The range that make_label applies to "copies" comes from
// label_key_rule by way of setting(), so a change here does not by itself change what a file may
// ask for.
constexpr int kMaxCopies = 1000;
// Ellipses and circles are drawn on the host, so a label file of a few
// megabytes must not ask for gigabytes of them: 16 MiB of bitmaps.
constexpr long long kMaxShapeDots = 128LL * 1024 * 1024;
// A text box is drawn on the host, so its text is bounded by what a label
// can show, not by a command line.
constexpr size_t kMaxTextBoxCharacters = 4000;

// The table that limits() hands out as a span. It has static storage, so a caller may keep the
// span as long as the program runs. The entries reuse the constants of the checks where there are
// such, so a raised limit is reported without a second edit.
constexpr Limit kLimits[] = {
    {"label_file_bytes", static_cast<long long>(kMaxLabelFileBytes)},
    {"nesting", static_cast<long long>(kMaxNesting)},
    {"field_name_characters", static_cast<long long>(kMaxFieldName)},
    {"csv_file_bytes", static_cast<long long>(kMaxCsvBytes)},
    {"csv_row_bytes", static_cast<long long>(kMaxCsvRowBytes)},
    {"csv_rows", static_cast<long long>(kMaxCsvRows)},
    {"image_file_bytes", kMaxImageFileBytes},
    {"image_pixels", kMaxImagePixels},
    {"image_side_dots", kMaxImageSide},
    {"coordinate", kMaxCoordinate},
    {"text_bytes", static_cast<long long>(kMaxTextBytes)},
    {"ttf_characters", static_cast<long long>(kMaxTrueTypeCharacters)},
    {"copies", kMaxCopies},
    {"shape_dots", kMaxShapeDots},
    {"counter_value", kMaxCounterValue},
    {"counter_step", kMaxCounterStep},
    {"counter_width", kMaxCounterWidth},
    {"date_format_bytes", static_cast<long long>(kMaxDateFormatBytes)},
    {"textbox_characters", static_cast<long long>(kMaxTextBoxCharacters)},
};

// One JSON object being read: every key must be known, and every value is
// checked as it is taken.
class ObjectReader {
 public:
  // Keeps references to `object` and `source`, not copies, so both must outlive the reader.
  // `pointer` is the JSON pointer of the object within the file, empty for the top level and
  // "/elements/3" for the fourth element.
  ObjectReader(const json &object, std::string pointer,
               const LabelSource &source)
      : object_(object), pointer_(std::move(pointer)), source_(source) {
    // Later lookups count on an object, so anything else is refused first. An element written as a
    // plain number is reported under its own pointer, such as "/elements/2", because the key
    // passed is empty.
    if (!object_.is_object()) fail("", "must be a JSON object");
  }

  // Builds "NAME: POINTER/KEY: problem" and throws it as an InputError. It is marked noreturn
  // because callers such as choice() and read_element() end in it without returning a value.
  [[noreturn]] void fail(const std::string &key,
                         const std::string &problem) const {
    std::string where = pointer_;
    if (!key.empty()) where += "/" + pointer_token(key);
    // An empty pointer and an empty key together mean the top-level object, which is shown as "/",
    // the same form make_label uses in its own first check.
    if (where.empty()) where = "/";
    throw InputError(source_.name + ": " + where + ": " + problem);
  }

  // Whether the object holds `key`, without taking it as known.
  bool holds(const std::string &key) const { return object_.contains(key); }
  // The key must be there, since at() throws the library's own exception otherwise. Callers ask
  // holds() first.
  const json &value(const std::string &key) const { return object_.at(key); }

  // Records the key as known even when the object lacks it. That side effect is what
  // reject_unknown_keys() relies on, so a reader must ask for each optional key it supports, and
  // some calls are made for it alone with the result dropped.
  bool has(const std::string &key) {
    known_.insert(key);
    return object_.contains(key);
  }

  // Integers may come as JSON numbers or, once fields are filled, as text.
  int integer(const std::string &key, int low, int high, int fallback) {
    // The fallback is returned without a range check. Callers use this to tell an absent key from
    // a given one: "columns" with the range 1 to 30 and the fallback 0 yields 0 just when the key
    // was left out.
    if (!has(key)) return fallback;
    return integer_value(key, low, high);
  }
  int required_integer(const std::string &key, int low, int high) {
    if (!has(key))
      fail(key, "is missing (a whole number " + range(low, high) + ")");
    return integer_value(key, low, high);
  }

  // Takes a key the caller has already found to be present; at() throws when it is not. The call
  // to has() here serves to mark the key as known. Text is accepted too, for values that came from
  // a filled field.
  double number(const std::string &key, double low, double high) {
    has(key);
    const json &value = object_.at(key);
    std::string between =
        "must lie between " + trimmed(low) + " and " + trimmed(high);
    double number = 0;
    if (value.is_number()) {
      number = value.get<double>();
    } else if (!value.is_string()) {
      fail(key, "must be a number");
    } else if (!parse_double(value.get_ref<const std::string &>(), number)) {
      fail(key, between + ", not " + shown(value));
    }
    // Written as a negated "inside the range" test so that a NaN, for which both comparisons are
    // false, is refused as well.
    if (!(number >= low && number <= high))
      fail(key, between + ", not " + shown(value));
    return number;
  }

  std::string text(const std::string &key, const std::string &fallback) {
    if (!has(key)) return fallback;
    return text_value(key);
  }
  std::string required_text(const std::string &key) {
    if (!has(key)) fail(key, "is missing");
    return text_value(key);
  }

  bool boolean(const std::string &key, bool fallback) {
    if (!has(key)) return fallback;
    const json &value = object_.at(key);
    if (!value.is_boolean()) fail(key, "must be true or false");
    return value.get<bool>();
  }

  // Rotation in degrees as quarter turns.
  int quarter_turns(const std::string &key) {
    // The range check comes first, then the multiple of 90: 45 passes the range and fails the
    // second test, while 270 becomes 3.
    int degrees = integer(key, 0, 270, 0);
    if (degrees % 90 != 0) fail(key, "must be 0, 90, 180 or 270");
    return degrees / 90;
  }

  // Must run after the last read of the object, because a key counts as known from the moment
  // has() is asked for it. This also refuses a key that belongs to another choice: "security" is
  // read for pdf417 alone, so on an aztec code it ends up here.
  void reject_unknown_keys() const {
    for (const auto &item : object_.items()) {
      if (!known_.contains(item.key()))
        fail(item.key(), "is not a known key here");
    }
  }

  const std::string &pointer() const { return pointer_; }
  const LabelSource &source() const { return source_; }

 private:
  static std::string range(int low, int high) {
    return "from " + std::to_string(low) + " to " + std::to_string(high);
  }
  static std::string trimmed(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
  // strtod must consume the text up to its terminator, so trailing characters make it fail. A
  // number too large for a double turns into infinity there, and isfinite refuses that. The length
  // bound comes first, so long texts are not scanned at all.
  static bool parse_double(const std::string &text, double &number) {
    if (text.size() > 40 || !looks_like_number(text)) return false;
    char *end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(number);
  }
  // The value as the message quotes it: numbers as written, text quoted.
  static std::string shown(const json &value) {
    if (!value.is_string()) return escaped(value.dump(), kQuotedCharacters);
    const std::string &text = value.get_ref<const std::string &>();
    return looks_like_number(text) ? escaped(text, kQuotedCharacters)
                                   : in_quotes(text);
  }
  // Accepts a JSON integer, a float without a fraction and a text of either form: 5, 5.0 and "5"
  // all give 5, while 5.5 gives false. `number` is written on success alone.
  static bool whole_number(const json &value, long long &number) {
    // Larger numbers were kept as text while parsing.
    if (value.is_number_integer()) {
      number = value.get<long long>();
      return true;
    }
    double real = 0;
    if (value.is_number_float()) {
      real = value.get<double>();
    } else if (!value.is_string() ||
               !parse_double(value.get_ref<const std::string &>(), real)) {
      return false;
    }
    // Beyond 2^53 a double holds no exact whole number.
    if (real != std::floor(real) || std::fabs(real) > 9007199254740992.0)
      return false;
    number = static_cast<long long>(real);
    return true;
  }
  // The range is compared as long long before the cast to int, so 4294967297 is refused instead of
  // wrapping round to 1. A value of the wrong type gets the shorter message, without quoting it.
  int integer_value(const std::string &key, int low, int high) {
    const json &value = object_.at(key);
    std::string wanted = "must be a whole number " + range(low, high);
    if (!value.is_number() && !value.is_string()) fail(key, wanted);
    long long number = 0;
    if (!whole_number(value, number) || number < low || number > high)
      fail(key, wanted + ", not " + shown(value));
    return static_cast<int>(number);
  }
  // A number is taken as text by writing it out again, so data made of digits may stand unquoted
  // in the file: 12345 becomes "12345". The number's value is what survives, not its spelling, so
  // 1.50 comes back as "1.5".
  std::string text_value(const std::string &key) {
    const json &value = object_.at(key);
    if (value.is_number()) return value.dump();
    if (!value.is_string()) fail(key, "must be a text");
    return value.get<std::string>();
  }

  const json &object_;
  std::string pointer_;
  const LabelSource &source_;
  // The keys has() was asked about, present or not; the object's own keys are compared with them
  // at the end.
  std::set<std::string> known_;
};

// Rounds to the nearest dot: 104 mm at 203 dpi is 104 * 203 / 25.4 = 831.2, so 831.
int dots_from_mm(double mm, int dpi) {
  return static_cast<int>(std::lround(mm * dpi / 25.4));
}

// Size given in millimetres or dots, exactly one of the two.
int size_in_dots(ObjectReader &reader, const std::string &name, int dpi,
                 int fallback_dots) {
  // Both keys are asked for before either is used, which marks both as known. The upper bound for
  // dots is 1000 mm converted at the same resolution, 7992 at 203 dpi, so the two spellings end at
  // the same size. The fallback is used when neither is given.
  bool in_mm = reader.has(name + "_mm");
  bool in_dots = reader.has(name + "_dots");
  if (in_mm && in_dots)
    reader.fail(name + "_dots",
                "give " + name + "_mm or " + name + "_dots, not both");
  if (in_mm) return dots_from_mm(reader.number(name + "_mm", 5, 1000), dpi);
  if (in_dots)
    return reader.required_integer(name + "_dots", 20, dots_from_mm(1000, dpi));
  return fallback_dots;
}

// What the plain length keys of a file's elements (x, width, ...) count.
enum class Unit { dots, mm, inches };

// The resolution and unit that turn an element's lengths into dots. The unit defaults to dots,
// which add_element relies on when it gives the resolution alone.
struct Measure {
  int dpi = 203;
  Unit unit = Unit::dots;
};

// The element's lengths: KEY in the file's unit (whole dots by default) or
// KEY_mm in millimetres, exactly one of the two, rounded to whole dots as
// the label's size is.
class Lengths {
 public:
  // Shares the element's reader instead of making one of its own, so the keys asked for here count
  // as known when the element is checked for unknown keys.
  Lengths(ObjectReader &reader, Measure measure)
      : reader_(reader), measure_(measure) {}

  int required(const std::string &key, int low, int high) {
    if (auto dots = read(key, low, high)) return *dots;
    // read() found neither spelling, so this call cannot succeed; it is made for the message about
    // a missing whole number and its range. In the other units the message below names the unit
    // and the _mm key instead.
    if (measure_.unit == Unit::dots)
      return reader_.required_integer(key, low, high);
    reader_.fail(key, "is missing (a length in " + unit_name(measure_.unit) +
                          ", or " + key + "_mm)");
  }
  int optional(const std::string &key, int low, int high, int fallback) {
    return read(key, low, high).value_or(fallback);
  }

 private:
  static std::string unit_name(Unit unit) {
    return unit == Unit::mm ? "millimetres" : "inches";
  }

  // Looks up both spellings and returns dots, or nullopt when neither is given. A value that is
  // present but wrong does not come back as nullopt: it throws, so a fallback in optional() never
  // hides a mistake.
  std::optional<int> read(const std::string &key, int low, int high) {
    std::string in_mm = key + "_mm";
    bool plain = reader_.has(key), metric = reader_.has(in_mm);
    if (plain && metric)
      reader_.fail(in_mm, "give " + key + " or " + in_mm + ", not both");
    if (metric) return converted(in_mm, Unit::mm, low, high);
    if (!plain) return std::nullopt;
    if (measure_.unit == Unit::dots)
      return reader_.required_integer(key, low, high);
    return converted(key, measure_.unit, low, high);
  }

  // The bound `high` is in dots and is converted to the key's unit for the check. The result is
  // rounded and then held to the lower bound: 10 mm at 203 dpi is 79.9, so 80 dots, while 0.05 mm
  // is 0.4, so 0 dots, and is refused where at least 1 is needed.
  int converted(const std::string &key, Unit unit, int low, int high) {
    double per_unit =
        unit == Unit::mm ? measure_.dpi / 25.4 : double(measure_.dpi);
    // The lower bound is 0 here and not `low` converted, so that a length which rounds up to the
    // least is still taken: 0.07 mm at 203 dpi is 0.56 dots and counts as 1.
    double length = reader_.number(key, 0, high / per_unit);
    int dots = static_cast<int>(std::lround(length * per_unit));
    if (dots < low)
      reader_.fail(key, "comes to " + std::to_string(dots) + " dots at " +
                            std::to_string(measure_.dpi) +
                            " dpi, less than the least of " +
                            std::to_string(low));
    return std::min(dots, high);
  }

  ObjectReader &reader_;
  Measure measure_;
};

// The library takes text NUL-terminated and one line per command, so a NUL
// would cut it and a line break would end the command.
void check_single_line(ObjectReader &reader, const std::string &key,
                       const std::string &text) {
  if (text.find('\0') != std::string::npos)
    reader.fail(key, "holds a NUL character");
  if (text.find_first_of("\r\n") != std::string::npos)
    reader.fail(key, "holds a line break; give one element per line");
}

Line read_line(ObjectReader &reader, Lengths &lengths) {
  Line line;
  line.x = lengths.required("x", 0, kMaxCoordinate);
  line.y = lengths.required("y", 0, kMaxCoordinate);
  line.length = lengths.required("length", 1, kMaxCoordinate);
  // The default of 2 is in dots whatever the file's unit is, since optional() returns its fallback
  // unconverted.
  line.thickness = lengths.optional("thickness", 1, kMaxCoordinate, 2);
  std::string direction = reader.text("direction", "horizontal");
  if (direction != "horizontal" && direction != "vertical")
    reader.fail("direction", "must be \"horizontal\" or \"vertical\"");
  line.vertical = direction == "vertical";
  return line;
}

// "fill": true or false. The printer only ever adds black dots to what is
// drawn already, so white over black is refused rather than faked.
bool read_fill(ObjectReader &reader) {
  // Tests the type ahead of boolean(), whose message is shorter, to explain why a colour is not
  // taken. It uses holds(), which marks nothing, so the call to boolean() at the end is still
  // needed to make "fill" a known key.
  if (reader.holds("fill") && !reader.value("fill").is_boolean())
    reader.fail("fill",
                "must be true or false; the printer only adds black dots, "
                "so white on black comes only as an image with "
                "\"invert\": true");
  return reader.boolean("fill", false);
}

Box read_box(ObjectReader &reader, Lengths &lengths) {
  Box box;
  box.x = lengths.required("x", 0, kMaxCoordinate);
  box.y = lengths.required("y", 0, kMaxCoordinate);
  box.width = lengths.required("width", 1, kMaxCoordinate);
  box.height = lengths.required("height", 1, kMaxCoordinate);
  box.filled = read_fill(reader);
  if (box.filled) {
    // Both spellings are tested because Lengths would accept either. Without this test the key
    // would still be refused, as an unknown one, but the message would not say that the fill is
    // the reason.
    if (reader.holds("thickness") || reader.holds("thickness_mm"))
      reader.fail("thickness", "is no key of a filled box; leave it out");
    return box;
  }
  box.thickness = lengths.optional("thickness", 1, kMaxCoordinate, 2);
  // The two opposite sides may meet but not overlap: a box of 40 by 10 dots takes a thickness of
  // 5, as 2 * 5 = 10, and refuses 6.
  if (2 * box.thickness > std::min(box.width, box.height))
    reader.fail("thickness", "is more than half the box's width or height");
  return box;
}

PrinterText read_printer_text(ObjectReader &reader, Lengths &lengths) {
  PrinterText text;
  text.x = lengths.required("x", 0, kMaxCoordinate);
  text.y = lengths.required("y", 0, kMaxCoordinate);
  text.font = reader.text("font", "3");
  // The length is tested first, so font[0] is read just when the text has exactly one character. A
  // letter in lower case is not in the list and is refused.
  if (text.font.size() != 1 ||
      std::string_view("12345678ABCDEFGH").find(text.font[0]) ==
          std::string_view::npos)
    reader.fail("font", "must be a printer font 1 to 8 (or A to H)");
  text.scale_x = reader.integer("scale_x", 1, 10, 1);
  text.scale_y = reader.integer("scale_y", 1, 10, 1);
  text.gap = reader.integer("gap", 0, 999, 0);
  text.quarter_turns = reader.quarter_turns("rotation");
  std::string utf8 = reader.required_text("text");
  check_single_line(reader, "text", utf8);
  // The bound counts the UTF-8 bytes as given, before the conversion to Latin-1, so an accented
  // letter of two bytes counts twice although it becomes one byte.
  if (utf8.size() > kMaxTextBytes)
    reader.fail("text",
                "is longer than " + std::to_string(kMaxTextBytes) + " bytes");
  std::string problem;
  if (!utf8_to_latin1(utf8, text.latin1, problem))
    reader.fail("text", problem +
                            "; printer fonts hold Latin-1 only, use "
                            "\"type\": \"ttf\" for other characters");
  return text;
}

// A text size as `<name>_pt` or `<name>_dots`, in whole dots.
int text_size(ObjectReader &reader, const std::string &name, int dpi,
              double fallback_points) {
  // A point is 1/72 inch, so 12 points at 203 dpi are 12 * 203 / 72 = 33.8, which makes 34 dots,
  // and at 300 dpi 50. The fallback is in points and goes through the same conversion, so a
  // default size looks alike at either resolution.
  bool in_points = reader.has(name + "_pt");
  bool in_dots = reader.has(name + "_dots");
  if (in_points && in_dots)
    reader.fail(name + "_dots",
                "give " + name + "_pt or " + name + "_dots, not both");
  if (in_dots) return reader.required_integer(name + "_dots", 4, 2000);
  double points =
      in_points ? reader.number(name + "_pt", 2, 500) : fallback_points;
  return static_cast<int>(std::lround(points * dpi / 72));
}

// The file of `font`, a family or a path beside the label; refused by name
// when there is none.
std::string font_file(ObjectReader &reader, const std::string &font) {
  std::string problem;
  // An empty path is the sign of failure, and `problem` then says why. The label's own directory
  // is passed along so that a font path can be resolved beside the label.
  std::string path = find_font(font, reader.source().directory, problem);
  if (path.empty()) reader.fail("font", problem);
  return path;
}

TrueTypeText read_truetype_text(ObjectReader &reader, Lengths &lengths,
                                int dpi) {
  TrueTypeText text;
  text.x = lengths.required("x", 0, kMaxCoordinate);
  text.y = lengths.required("y", 0, kMaxCoordinate);
  std::string font = reader.text("font", "DejaVu Sans");
  std::string problem;
  text.font_path = font_file(reader, font);
  text.height_dots = text_size(reader, "size", dpi, 12);
  // Without a width of its own the text takes its height, so this line must follow the one that
  // reads the size.
  text.width_dots = reader.integer("width_dots", 4, 2000, text.height_dots);
  int turns = reader.quarter_turns("rotation");
  text.degrees = turns * 90;
  std::string utf8 = reader.required_text("text");
  if (utf8.empty()) reader.fail("text", "is empty");
  check_single_line(reader, "text", utf8);
  if (!utf8_to_wide(utf8, text.wide, problem)) reader.fail("text", problem);
  if (text.wide.size() > kMaxTrueTypeCharacters)
    reader.fail("text", "holds more than " +
                            std::to_string(kMaxTrueTypeCharacters) +
                            " characters");
  // A character the font lacks is an error here. A text box has "missing_glyphs" to draw the rest
  // regardless; this element has no such key.
  if (!font_has_glyphs(text.font_path, text.wide, problem))
    reader.fail("text", "font " + in_quotes(font) + " " + problem);
  // A failed conversion to Latin-1 is an answer here, not an error: it means the text can be held
  // in `wide` alone. The reason left in `problem` is dropped, which is why this comes after the
  // checks that report it.
  text.needs_wide = !utf8_to_latin1(utf8, text.latin1, problem);
  return text;
}

// Maps a text to a value from a short list. The names are gathered while searching, so the list is
// complete exactly when nothing matched and the message needs it. It works for enums and for bool
// alike, as "missing_glyphs" shows, and the fallback may be a value that has no name in the list.
template <typename Choice>
Choice choice(ObjectReader &reader, const std::string &key,
              std::initializer_list<std::pair<const char *, Choice>> choices,
              Choice fallback) {
  if (!reader.has(key)) return fallback;
  std::string given = reader.required_text(key);
  std::string names;
  for (const auto &[name, value] : choices) {
    if (given == name) return value;
    names += (names.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  }
  reader.fail(key, "must be one of " + names + ", not " + in_quotes(given));
}

// Line breaks are the text box's own paragraphs; other control characters
// have no form to draw.
void check_box_text(ObjectReader &reader, const std::u32string &text) {
  if (text.size() > kMaxTextBoxCharacters)
    reader.fail("text", "holds more than " +
                            std::to_string(kMaxTextBoxCharacters) +
                            " characters");
  for (char32_t character : text) {
    // A tab and a carriage return are refused too, so a text with "\r\n" line ends fails here; the
    // line feed alone passes.
    if (character != U'\n' && (character < 0x20 || character == 0x7F))
      reader.fail("text", "holds the control character " +
                              character_name(character) +
                              "; only line breaks (\"\\n\") are taken");
  }
}

// The box turned on its side reaches across the label with its height.
void check_box_inside(ObjectReader &reader, const Label &label, int x, int y,
                      const Bitmap &drawn, int quarter_turns) {
  // The drawn bitmap is already turned. At one or three quarter turns its width comes from the
  // style's height, so the message names the key that has to change and not the side that sticks
  // out. Unlike lines, boxes and images, a text box past the edge is an error and not a warning.
  bool sideways = quarter_turns % 2 == 1;
  if (x + drawn.width > label.width_dots)
    reader.fail(sideways ? "height" : "width",
                "the box reaches to dot " + std::to_string(x + drawn.width) +
                    ", beyond the label's width of " +
                    std::to_string(label.width_dots) + " dots");
  if (y + drawn.rows > label.length_dots)
    reader.fail(sideways ? "width" : "height",
                "the box reaches to dot " + std::to_string(y + drawn.rows) +
                    ", beyond the label's length of " +
                    std::to_string(label.length_dots) + " dots");
}

// Names at most eight characters so that a text in a script no font covers still gives a readable
// message. Ten missing ones give eight names and an ellipsis. `missing` must hold at least one,
// which the caller checks.
std::string missing_message(const std::u32string &missing) {
  constexpr std::size_t kNamedAtMost = 8;
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < kNamedAtMost; ++i)
    names += (i == 0 ? "" : ", ") + character_name(missing[i]);
  if (missing.size() > kNamedAtMost) names += ", …";
  return "no installed font has a glyph for " + names;
}

// Reads the box's look without its text. The least size is capped at the size itself, so a small
// text stays valid beside the default least of 6 points: a size of 4 points at 203 dpi is 11 dots,
// and the least becomes 11 instead of 17.
TextBoxStyle read_text_box_style(ObjectReader &reader, Lengths &lengths,
                                 int dpi) {
  TextBoxStyle style;
  style.width = lengths.required("width", 1, kMaxImageSide);
  style.height = lengths.required("height", 1, kMaxImageSide);
  style.font_path = font_file(reader, reader.text("font", "DejaVu Sans"));
  style.size_dots = text_size(reader, "size", dpi, 12);
  style.fit = reader.boolean("fit", false);
  // Smaller than 6 points is hard to read on a thermal label.
  style.min_size_dots =
      std::min(style.size_dots, text_size(reader, "min_size", dpi, 6));
  // text_size() has just marked both keys as known, so without this test a least size given
  // without "fit" would be accepted and have no effect.
  if (!style.fit && (reader.has("min_size_pt") || reader.has("min_size_dots")))
    reader.fail(reader.has("min_size_pt") ? "min_size_pt" : "min_size_dots",
                "is taken only with \"fit\": true");
  // The fallback, TextAlign::start, is not among the names, so a file gets it by leaving the key
  // out.
  style.align = choice<TextAlign>(reader, "align",
                                  {{"left", TextAlign::left},
                                   {"center", TextAlign::center},
                                   {"right", TextAlign::right},
                                   {"justify", TextAlign::justify}},
                                  TextAlign::start);
  style.valign = choice<TextVAlign>(reader, "valign",
                                    {{"top", TextVAlign::top},
                                     {"middle", TextVAlign::middle},
                                     {"bottom", TextVAlign::bottom}},
                                    TextVAlign::top);
  style.line_spacing =
      reader.has("line_spacing") ? reader.number("line_spacing", 0.5, 5) : 1;
  style.quarter_turns = reader.quarter_turns("rotation");
  style.reverse = reader.boolean("reverse", false);
  return style;
}

// Draws the text while the file is being read, so a text that does not fit or lacks glyphs is
// reported with its element. What comes back is a plain Image, and later steps treat it as they do
// a picture.
Image read_text_box(ObjectReader &reader, Lengths &lengths, const Label &label,
                    std::vector<std::string> &warnings) {
  Image image;
  image.x = lengths.required("x", 0, kMaxCoordinate);
  image.y = lengths.required("y", 0, kMaxCoordinate);
  TextBoxStyle style = read_text_box_style(reader, lengths, label.dpi);
  bool warn_missing = choice<bool>(reader, "missing_glyphs",
                                   {{"refuse", false}, {"warn", true}}, false);
  std::string utf8 = reader.required_text("text");
  std::wstring wide;
  std::string problem;
  if (!utf8_to_wide(utf8, wide, problem)) reader.fail("text", problem);
  // Each wchar_t becomes one char32_t, which gives whole characters where wchar_t is 32 bits wide,
  // as on Linux.
  std::u32string text(wide.begin(), wide.end());
  check_box_text(reader, text);
  TextBoxDrawing drawing;
  if (!draw_text_box(text, style, drawing, problem))
    reader.fail("text", problem);
  // The box has been drawn by now even if glyphs are missing, so "warn" can keep the drawing and
  // add a warning, while the default refuses the element.
  if (!drawing.missing.empty()) {
    std::string missing = missing_message(drawing.missing);
    if (!warn_missing)
      reader.fail("text", missing +
                              "; install a font that has it, or give "
                              "\"missing_glyphs\": \"warn\" to draw the "
                              "rest");
    warnings.push_back(reader.source().name + ": " + reader.pointer() +
                       "/text: " + missing + "; drawn as empty boxes");
  }
  // The check needs the bitmap's size, so it comes before the bitmap is moved into the image.
  check_box_inside(reader, label, image.x, image.y, drawing.bitmap,
                   style.quarter_turns);
  image.bitmap = std::make_shared<Bitmap>(std::move(drawing.bitmap));
  return image;
}

Barcode read_barcode(ObjectReader &reader, Lengths &lengths) {
  Barcode barcode;
  barcode.x = lengths.required("x", 0, kMaxCoordinate);
  barcode.y = lengths.required("y", 0, kMaxCoordinate);
  std::string name = reader.text("symbology", "code128");
  const Symbology *symbology = find_symbology(name);
  if (symbology == nullptr)
    reader.fail("symbology",
                in_quotes(name) + " is not one of " + symbology_names());
  barcode.printer_code = symbology->printer_code;
  barcode.narrow = reader.integer("narrow", 1, 10, 2);
  // The wide bars default to three times the narrow ones: 2 gives 6, and the largest narrow width
  // of 10 gives 30, which is the upper bound of the key itself.
  barcode.wide = reader.integer("wide", 2, 30, 3 * barcode.narrow);
  barcode.height = lengths.optional("height", 10, 2000, 80);
  barcode.quarter_turns = reader.quarter_turns("rotation");
  barcode.readable = reader.boolean("readable", true);
  barcode.data = reader.required_text("data");
  // The data is judged by the chosen symbology's rules, so the symbology must have been found
  // first. An empty answer means there is no problem.
  std::string problem = barcode_problem(*symbology, barcode.data);
  if (!problem.empty()) reader.fail("data", problem);
  return barcode;
}

QrCode read_qr_code(ObjectReader &reader, Lengths &lengths) {
  QrCode qr;
  qr.x = lengths.required("x", 0, kMaxCoordinate);
  qr.y = lengths.required("y", 0, kMaxCoordinate);
  qr.module = reader.integer("module", 1, 40, 4);
  qr.level = reader.text("level", "M");
  if (qr.level.size() != 1 ||
      std::string("LMQH").find(qr.level) == std::string::npos)
    reader.fail("level", "must be L, M, Q or H");
  qr.mask = reader.integer("mask", 0, 8, 8);
  qr.quarter_turns = reader.quarter_turns("rotation");
  // Adding the three answers counts how many forms were given, and it also asks for all three
  // keys. An || would stop at the first one present and leave the others unknown.
  int forms =
      reader.has("data") + reader.has("data_hex") + reader.has("data_base64");
  if (forms != 1)
    reader.fail("data", "give exactly one of data, data_hex, data_base64");
  std::string problem;
  if (reader.has("data")) {
    qr.data = reader.required_text("data");
  } else if (reader.has("data_hex")) {
    if (!decode_hex(reader.required_text("data_hex"), qr.data, problem))
      reader.fail("data_hex", problem);
  } else if (!decode_base64(reader.required_text("data_base64"), qr.data,
                            problem)) {
    reader.fail("data_base64", problem);
  }
  if (qr.data.empty()) reader.fail("data", "is empty");
  // A version of 0 means that no code can hold this many bytes at this level. DrawnEndOf computes
  // the version again from the same data and level and counts on this check having ruled 0 out.
  if (qr_version(qr.data.size(), qr.level[0]) == 0)
    reader.fail("data", std::to_string(qr.data.size()) +
                            " bytes do not fit one QR code at level " +
                            qr.level);
  return qr;
}

// An image larger than the label is a mistake in its size, as an x beyond
// the edge is; it is never scaled down unasked.
void check_image_fits(ObjectReader &reader, const Label &label,
                      const std::string &image, ImageSize size) {
  // Compares the size alone and leaves the position out. An image 300 dots wide at x 600 on a
  // label of 831 dots passes here, and warn_at_edge later reports the 69 dots that run over.
  if (size.width > label.width_dots)
    reader.fail("file", image + " is " + std::to_string(size.width) +
                            " dots wide, beyond the label's width of " +
                            std::to_string(label.width_dots) + " dots");
  if (size.height > label.length_dots)
    reader.fail("file", image + " is " + std::to_string(size.height) +
                            " dots high, beyond the label's length of " +
                            std::to_string(label.length_dots) + " dots");
}

// A width or height of 0 stands for a key left out, as a file cannot give less than 1. The dither
// name is handed back as text because file_bitmap puts it into its cache key.
ImageOptions read_image_options(ObjectReader &reader, Lengths &lengths,
                                std::string &dither) {
  ImageOptions options;
  options.width = lengths.optional("width", 1, kMaxImageSide, 0);
  options.height = lengths.optional("height", 1, kMaxImageSide, 0);
  dither = reader.text("dither", "threshold");
  if (dither != "threshold" && dither != "floyd-steinberg")
    reader.fail("dither", "must be \"threshold\" or \"floyd-steinberg\"");
  options.floyd_steinberg = dither == "floyd-steinberg";
  options.threshold = reader.integer("threshold", 1, 255, 128);
  options.invert = reader.boolean("invert", false);
  return options;
}

// An image given by a call: its pixels scaled and made 1-bit here, or a
// bitmap taken as it is.
std::shared_ptr<const Bitmap> given_bitmap(ObjectReader &reader,
                                           Lengths &lengths, const Label &label,
                                           const ImageInput &input) {
  std::string dither;
  // The options are read even when a ready bitmap makes no use of them, so that their keys are
  // known and their values are checked either way.
  ImageOptions options = read_image_options(reader, lengths, dither);
  if (input.bitmap) {
    check_image_fits(reader, label, input.name,
                     {input.bitmap->width, input.bitmap->rows});
    return input.bitmap;
  }
  // The scaled size is computed and checked before any pixels are converted, so an image too large
  // for the label costs no work. `grey` must be set whenever `bitmap` is not.
  check_image_fits(
      reader, label, input.name,
      scaled_size({input.grey->width, input.grey->height}, options));
  return std::make_shared<Bitmap>(to_bitmap(*input.grey, options));
}

// The file's size and modification time, so that a rewritten file is told
// from the one decoded before; empty when it cannot be read.
std::string file_version(const std::filesystem::path &file) {
  // The overloads that take an error_code are used so that an absent file does not throw here. The
  // empty version then goes into the cache key, and a file that cannot be read is reported by
  // probe_png with its reason.
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error) return {};
  auto written = std::filesystem::last_write_time(file, error);
  if (error) return {};
  return std::to_string(size) + ':' +
         std::to_string(written.time_since_epoch().count());
}

std::shared_ptr<const Bitmap> file_bitmap(ObjectReader &reader,
                                          Lengths &lengths,
                                          const Label &label) {
  std::string name = reader.required_text("file");
  // System calls take paths that end at the first NUL, so such a name would open a different file
  // from the one it spells.
  if (name.find('\0') != std::string::npos)
    reader.fail("file", "holds a NUL character");
  std::filesystem::path file = name;
  // A relative name counts from the label file's directory, not from the one the program was
  // started in.
  if (file.is_relative()) file = reader.source().directory / file;
  std::string dither;
  ImageOptions options = read_image_options(reader, lengths, dither);
  std::string image = "image '" + escaped(file.filename().string(), 80) + "'";
  // Every row of a batch shares the image it names instead of decoding
  // and holding a copy of its own. A file rewritten since is decoded anew,
  // and a long-lived caller's cache stays small.
  constexpr std::size_t kMostImagesKept = 64;
  static std::map<std::string, std::shared_ptr<const Bitmap>> decoded;
  // The key holds the path, the file's version and each option that changes the pixels. An option
  // added to ImageOptions has to be added here too, or two images that differ in it would share
  // one bitmap.
  std::string key = file.string() + '\n' + file_version(file) + ',' +
                    std::to_string(options.width) + ',' +
                    std::to_string(options.height) + ',' + dither + ',' +
                    std::to_string(options.threshold) + ',' +
                    (options.invert ? "inverted" : "");
  // The fit is checked again on a hit, because the bitmap may have been decoded for a larger label
  // than this one.
  if (auto known = decoded.find(key); known != decoded.end()) {
    check_image_fits(reader, label, image,
                     {known->second->width, known->second->rows});
    return known->second;
  }
  std::string problem;
  ImageSize native;
  // The native size is probed first, so that an image beyond the label is refused before its
  // pixels are decoded.
  if (!probe_png(file, native, problem)) reader.fail("file", problem);
  check_image_fits(reader, label, image, scaled_size(native, options));
  auto bitmap = std::make_shared<Bitmap>();
  if (!load_png(file, options, *bitmap, problem)) reader.fail("file", problem);
  // Emptying the cache drops just its own shares. Labels already read hold theirs through
  // shared_ptr, so their bitmaps stay alive.
  if (decoded.size() >= kMostImagesKept) decoded.clear();
  return decoded.emplace(key, std::move(bitmap)).first->second;
}

Image read_image(ObjectReader &reader, Lengths &lengths, const Label &label,
                 const ImageInput *input) {
  Image image;
  image.x = lengths.required("x", 0, kMaxCoordinate);
  image.y = lengths.required("y", 0, kMaxCoordinate);
  // Without an input the element must name a "file". With one, "file" is not read at all, so
  // giving it as well makes it an unknown key.
  image.bitmap = input ? given_bitmap(reader, lengths, label, *input)
                       : file_bitmap(reader, lengths, label);
  return image;
}

// The keys of the symbologies that have options of their own.
void read_code_options(ObjectReader &reader, CodeRequest &request) {
  std::string name = request.symbology->name;
  if (name == "datamatrix" || name == "gs1-datamatrix") {
    std::string size = reader.text("size", "auto");
    // datamatrix_size() gives 0 for a size it does not know, and 0 is also what "auto" stands for.
    // The next test therefore looks at the text as well, to tell the two apart.
    request.option_2 = size == "auto" ? 0 : datamatrix_size(size);
    if (size != "auto" && request.option_2 == 0)
      reader.fail("size", in_quotes(size) + " is not auto or one of " +
                              datamatrix_sizes());
    std::string shape = reader.text("shape", "any");
    if (shape != "any" && shape != "square")
      reader.fail("shape", "must be \"any\" or \"square\"");
    if (shape == "square") request.option_3 = kDataMatrixSquareOnly;
  } else if (name == "pdf417") {
    request.option_2 = reader.integer("columns", 1, 30, 0);
    // Level 0 is a valid choice here, so an absent key is told by -1; for "columns", which starts
    // at 1, 0 serves.
    request.option_1 = reader.integer("security", 0, 8, -1);
  } else if (name == "micropdf417") {
    request.option_2 = reader.integer("columns", 1, 4, 0);
  } else if (name == "aztec") {
    bool compact = reader.boolean("compact", false);
    int layers = reader.integer("layers", 1, compact ? 4 : 32, 0);
    if (compact && layers == 0) reader.fail("compact", "needs layers, 1 to 4");
    // Both kinds share one number: compact codes keep 1 to 4, and full-range codes are moved up by
    // 4 to 5 to 36. So 3 layers give 3 when compact and 7 when not.
    if (layers != 0) request.option_2 = compact ? layers : layers + 4;
    if (reader.has("ecc_percent")) {
      if (layers != 0)
        reader.fail("ecc_percent", "give layers or ecc_percent, not both");
      // The position in this list plus one is the option's value: 10 gives 1, 23 gives 2, 36 gives
      // 3 and 50 gives 4. A percentage between them, such as 30, passes the range and is refused
      // by the search. The order of the list therefore matters.
      constexpr int kLevels[] = {10, 23, 36, 50};
      int percent = reader.integer("ecc_percent", 10, 50, 23);
      const int *level =
          std::find(std::begin(kLevels), std::end(kLevels), percent);
      if (level == std::end(kLevels))
        reader.fail("ecc_percent", "must be 10, 23, 36 or 50");
      request.option_1 = static_cast<int>(level - kLevels) + 1;
    }
  } else if (name == "maxicode") {
    request.option_1 = reader.integer("mode", 4, 6, 4);
  } else if (name == "databar-expanded-stacked") {
    request.option_2 = reader.integer("columns", 1, 11, 0);
  }
}

// Draws the code at once and returns it as an Image, so data the encoder refuses is reported with
// its element. The symbology is looked up first, because the least module, the height and the
// options depend on it.
Image read_code(ObjectReader &reader, Lengths &lengths, const Label &label) {
  Image image;
  image.x = lengths.required("x", 0, kMaxCoordinate);
  image.y = lengths.required("y", 0, kMaxCoordinate);
  CodeRequest request;
  std::string name = reader.required_text("symbology");
  request.symbology = find_code_symbology(name);
  if (request.symbology == nullptr)
    reader.fail("symbology",
                in_quotes(name) + " is not one of " + code_symbology_names());
  bool hexagonal = request.symbology->shape == CodeShape::hexagonal;
  request.module = reader.integer("module", hexagonal ? 6 : 1, 40,
                                  request.symbology->default_module);
  // "height" is asked for just for linear codes. On other shapes it stays unknown and
  // reject_unknown_keys() refuses it instead of letting it pass without effect.
  if (request.symbology->shape == CodeShape::linear)
    request.height = lengths.optional("height", 10, 2000, 80);
  request.quarter_turns = reader.quarter_turns("rotation");
  read_code_options(reader, request);
  request.data = reader.required_text("data");
  if (request.data.empty()) reader.fail("data", "is empty");
  auto bitmap = std::make_shared<Bitmap>();
  std::string problem;
  if (!draw_code(request, *bitmap, problem))
    reader.fail("data", in_quotes(request.data) + ": " + problem);
  // As with image files, the size alone is compared with the label. The message points at "module"
  // because that is the key that changes how large the drawn code comes out.
  if (bitmap->width > label.width_dots || bitmap->rows > label.length_dots)
    reader.fail("module", "the code is " + std::to_string(bitmap->width) +
                              " x " + std::to_string(bitmap->rows) +
                              " dots, beyond the label's " +
                              std::to_string(label.width_dots) + " x " +
                              std::to_string(label.length_dots) + " dots");
  image.bitmap = std::move(bitmap);
  return image;
}

// The bitmap of a shape, shared with the same shape drawn before: the rows
// of a batch draw it once.
std::shared_ptr<const Bitmap> shape_bitmap(const EllipseShape &shape) {
  constexpr std::size_t kMostShapesKept = 64;
  static std::map<std::string, std::shared_ptr<const Bitmap>> drawn;
  // The key covers the fields read_ellipse sets: 100 by 50 dots with a thickness of 2 gives
  // "100x50,2", and a filled shape ends in "f". The position is left out, since the same drawing
  // serves anywhere on the label.
  std::string key = std::to_string(shape.width) + 'x' +
                    std::to_string(shape.height) + ',' +
                    std::to_string(shape.thickness) + (shape.filled ? "f" : "");
  if (auto known = drawn.find(key); known != drawn.end()) return known->second;
  if (drawn.size() >= kMostShapesKept) drawn.clear();
  auto bitmap = std::make_shared<const Bitmap>(ellipse_bitmap(shape));
  return drawn.emplace(key, std::move(bitmap)).first->second;
}

// An ellipse or circle, drawn here and sent as a graphic: the printer has
// no command for curves. `dots` is what it adds to the label's shapes.
Image read_ellipse(ObjectReader &reader, Lengths &lengths, const Label &label,
                   bool circle, long long &dots) {
  Image image;
  image.x = lengths.required("x", 0, kMaxCoordinate);
  image.y = lengths.required("y", 0, kMaxCoordinate);
  EllipseShape shape;
  if (circle) {
    shape.width = lengths.required("diameter", 1, kMaxImageSide);
    // A circle is an ellipse with equal sides, so both share the drawing and the cache.
    shape.height = shape.width;
  } else {
    shape.width = lengths.required("width", 1, kMaxImageSide);
    shape.height = lengths.required("height", 1, kMaxImageSide);
  }
  shape.filled = read_fill(reader);
  if (shape.filled) {
    if (reader.holds("thickness") || reader.holds("thickness_mm"))
      reader.fail("thickness", "is no key of a filled shape; leave it out");
  } else {
    shape.thickness = lengths.optional("thickness", 1, kMaxImageSide, 2);
    if (2 * shape.thickness > std::min(shape.width, shape.height))
      reader.fail("thickness",
                  circle ? "is more than half the circle's diameter"
                         : "is more than half the ellipse's width or height");
  }
  // The count is that of the bounding rectangle, as that is what the bitmap occupies, filled or
  // not. The leading 1LL makes the product a long long.
  dots = 1LL * shape.width * shape.height;
  // The total so far is tested together with this shape before it is drawn, so a refused shape
  // takes no memory. At 1000 by 1000 dots, 134 shapes fit within 134217728 dots and the next is
  // refused. Shapes that share a cached bitmap are counted each time.
  if (label.shape_dots + dots > kMaxShapeDots)
    reader.fail(circle ? "diameter" : "width",
                "takes the label's ellipses and circles beyond " +
                    std::to_string(kMaxShapeDots) +
                    " dots; draw fewer or smaller ones");
  image.bitmap = shape_bitmap(shape);
  return image;
}

// `shape_dots`: what the element adds to the label's shapes.
Element read_element(ObjectReader &reader, const Label &label,
                     const ImageInput *input, Measure measure,
                     long long &shape_dots,
                     std::vector<std::string> &warnings) {
  // Picks the reader by "type" and turns its result into an Element. Text boxes, codes, ellipses
  // and circles come back as Image. `shape_dots` is written for ellipses and circles alone, so the
  // caller must set it to 0 beforehand. Unknown keys and the position are left for the caller to
  // check.
  Lengths lengths(reader, measure);
  std::string type = reader.required_text("type");
  if (type == "line") return read_line(reader, lengths);
  if (type == "box") return read_box(reader, lengths);
  if (type == "text") return read_printer_text(reader, lengths);
  if (type == "ttf") return read_truetype_text(reader, lengths, label.dpi);
  if (type == "barcode") return read_barcode(reader, lengths);
  if (type == "qr") return read_qr_code(reader, lengths);
  if (type == "image") return read_image(reader, lengths, label, input);
  if (type == "ellipse")
    return read_ellipse(reader, lengths, label, false, shape_dots);
  if (type == "circle")
    return read_ellipse(reader, lengths, label, true, shape_dots);
  if (type == "code") return read_code(reader, lengths, label);
  if (type == "textbox") return read_text_box(reader, lengths, label, warnings);
  reader.fail("type", in_quotes(type) +
                          " is not one of line, box, text, ttf, barcode, "
                          "qr, image, ellipse, circle, code, textbox");
}

// An element placed beyond the label's edge is a mistake in x or y, never
// something the printer could show.
void check_inside(ObjectReader &reader, const Label &label,
                  const Element &element) {
  // Works on any alternative that has x and y, so a new element type needs both. Negative
  // positions were refused when the lengths were read, so the far edges are what is left to test.
  auto [x, y] = std::visit(
      [](const auto &item) { return std::pair(item.x, item.y); }, element);
  // Dots count from 0, so on a label 831 dots wide 830 is the last column and 831 is already
  // outside.
  if (x >= label.width_dots)
    reader.fail("x", std::to_string(x) + " lies beyond the label's width of " +
                         std::to_string(label.width_dots) + " dots");
  if (y >= label.length_dots)
    reader.fail("y", std::to_string(y) + " lies beyond the label's length of " +
                         std::to_string(label.length_dots) + " dots");
}

// Where an element's drawing ends, right and bottom, exclusive; none for
// what the printer draws from its own fonts and encoders (text and
// barcodes), whose size the engine does not know.
struct DrawnEnd {
  long long right = 0, bottom = 0;
};

// The overloads for the types drawn at a known size win over the last one, which takes any other
// type and gives none. A new element type falls into that last one without a compile error, and
// then gets no edge warning until it has an overload here.
struct DrawnEndOf {
  std::optional<DrawnEnd> operator()(const Line &line) const {
    int across = line.vertical ? line.thickness : line.length;
    int down = line.vertical ? line.length : line.thickness;
    // Starting each sum with 0LL makes the addition run in long long, so a large position plus a
    // large length cannot overflow an int.
    return DrawnEnd{0LL + line.x + across, 0LL + line.y + down};
  }
  std::optional<DrawnEnd> operator()(const Box &box) const {
    return DrawnEnd{0LL + box.x + box.width, 0LL + box.y + box.height};
  }
  std::optional<DrawnEnd> operator()(const Image &image) const {
    return DrawnEnd{0LL + image.x + image.bitmap->width,
                    0LL + image.y + image.bitmap->rows};
  }
  // Square whichever way it is turned; the quiet zone is left to the
  // margin, as the printer draws none.
  std::optional<DrawnEnd> operator()(const QrCode &qr) const {
    // The side is the number of modules times the dots of each: a version 1 code has 21 modules,
    // which at a module of 4 makes 84 dots.
    long long side =
        1LL * qr_modules(qr_version(qr.data.size(), qr.level[0])) * qr.module;
    return DrawnEnd{qr.x + side, qr.y + side};
  }
  std::optional<DrawnEnd> operator()(const auto &) const {
    return std::nullopt;
  }
};

std::optional<DrawnEnd> drawn_end(const Element &element) {
  return std::visit(DrawnEndOf{}, element);
}

// Looks at the last element in the label, so it must be called after the element has been added.
// An overrun is a warning and not an error, and the element stays.
void warn_at_edge(Label &label, const std::string &pointer) {
  std::optional<DrawnEnd> end = drawn_end(label.elements.back());
  if (!end) return;
  std::string warning =
      overrun_warning(pointer, label, end->right, end->bottom);
  if (!warning.empty()) label.warnings.push_back(std::move(warning));
}

// "stock": a size by name, or width and length each in mm or dots.
void read_size(ObjectReader &top, Label &label) {
  // Needs label.dpi to be set already. A side left out gets its own default, 104 mm wide or 76 mm
  // long, which at 203 dpi are 831 and 607 dots, so a file may give just one of them.
  if (!top.has("stock")) {
    label.width_dots =
        size_in_dots(top, "width", label.dpi, dots_from_mm(104, label.dpi));
    label.length_dots =
        size_in_dots(top, "length", label.dpi, dots_from_mm(76, label.dpi));
    return;
  }
  // With a stock name the size keys are never asked for, so they would be refused as unknown
  // anyway; this loop gives the real reason first.
  for (const char *key : {"width_mm", "width_dots", "length_mm", "length_dots"})
    if (top.holds(key))
      top.fail(key, std::string("give stock or the size, not both; "
                                "leave out ") +
                        key);
  std::string name = top.required_text("stock");
  const StockSize *stock = find_stock(name);
  if (stock == nullptr)
    top.fail("stock", in_quotes(name) + " is no stock size; close ones: " +
                          close_stock_names(name) +
                          " (pelu stock lists them all)");
  label.width_dots = stock->width_dots(label.dpi);
  label.length_dots = stock->length_dots(label.dpi);
}

// "unit": what the plain lengths of the file's elements count.
Unit read_unit(ObjectReader &top) {
  std::string unit = top.text("unit", "dots");
  if (unit == "dots") return Unit::dots;
  if (unit == "mm") return Unit::mm;
  if (unit == "in") return Unit::inches;
  top.fail("unit",
           "must be \"dots\", \"mm\" or \"in\", not " + in_quotes(unit));
}

// The top-level settings that are whole numbers in a range, as the
// format's table has them.
int setting(ObjectReader &reader, const std::string &key) {
  // Range and fallback both come from the key's rule. The fallback is stored as text, hence atoi,
  // and like the other fallbacks it is not checked against the range.
  const KeyRule &rule = label_key_rule(key);
  return reader.integer(key, static_cast<int>(rule.low),
                        static_cast<int>(rule.high), std::atoi(rule.fallback));
}

}  // namespace

// "samples": {"NAME": "Ada Lovelace"}, values for a preview of the fields.
FieldValues read_samples(const json &document, const LabelSource &source) {
  // No "samples" key gives an empty set. Otherwise each name must be a valid field name and each
  // value a text, so a number has to be quoted here, unlike in the elements' own texts.
  FieldValues samples;
  auto found = document.find("samples");
  if (found == document.end()) return samples;
  auto fail = [&](const std::string &where, const std::string &problem) {
    throw InputError(source.name + ": /samples" + where + ": " + problem);
  };
  if (!found->is_object())
    fail("", "must be an object of field names and texts");
  for (const auto &[name, value] : found->items()) {
    if (!is_field_name(name))
      fail("/" + pointer_token(name), "is no field name");
    if (!value.is_string()) fail("/" + pointer_token(name), "must be a text");
    samples[name] = value.get<std::string>();
  }
  return samples;
}

int Label::length_mm() const {
  // Rounded to whole millimetres: 607 dots at 203 dpi are 75.95, so 76. width_mm() keeps its
  // fraction, so 831 dots give about 103.98.
  return static_cast<int>(std::lround(length_dots * 25.4 / dpi));
}

double Label::width_mm() const {
  return width_dots * 25.4 / dpi;
}

// Takes the document by value because filling its fields changes it; a caller making one label per
// row can pass the same document each time. The first mistake throws, so a label is returned whole
// or not at all.
Label make_label(json document, const FieldValues &values,
                 const LabelSource &source, bool use_samples) {
  if (!document.is_object())
    throw InputError(source.name + ": /: must be a JSON object");
  FieldValues filling = values;
  // The samples are read even when they are not used, so a mistake in them is reported on each run
  // and not just in a preview.
  FieldValues samples = read_samples(document, source);
  // insert() leaves names that are already there untouched, so a given value wins over the sample
  // of the same name.
  if (use_samples) filling.insert(samples.begin(), samples.end());
  // Must come before the values are read, as a filled field may supply a number or a text that the
  // readers then check like one written in the file.
  fill_fields(document, filling, source.name);
  ObjectReader top(document, "", source);
  Label label;
  // The resolution is read first because the label's size, the elements' lengths and the text
  // sizes are converted with it. The range check turns away far values, and the next test those
  // between the two.
  label.dpi = top.integer("dpi", 203, 300, 203);
  if (label.dpi != 203 && label.dpi != 300)
    top.fail("dpi", "must be 203 or 300");
  read_size(top, label);
  Measure measure{label.dpi, read_unit(top)};
  label.gap_mm = setting(top, "gap_mm");
  label.heat = setting(top, "heat");
  label.speed = setting(top, "speed");
  label.copies = setting(top, "copies");
  // These calls are made to mark the keys as known; their results are not needed here.
  top.has("description");
  top.has("samples");
  // Read and checked with the document, before its fields are filled.
  top.has("counters");
  top.has("dates");
  if (!top.has("elements"))
    top.fail("elements", "is missing (a list of elements)");
  const json &elements = document.at("elements");
  if (!elements.is_array()) top.fail("elements", "must be a list");
  for (size_t i = 0; i < elements.size(); ++i) {
    ObjectReader reader(elements[i], "/elements/" + std::to_string(i), source);
    long long shape_dots = 0;
    // The null input makes images come from files. Warnings may go straight into the label, since
    // a later error discards the whole label.
    label.elements.push_back(read_element(reader, label, nullptr, measure,
                                          shape_dots, label.warnings));
    // Runs when the element's reader is done, as it compares against the keys that were asked for.
    reader.reject_unknown_keys();
    check_inside(reader, label, label.elements.back());
    // Added after the element is read, because read_ellipse compares the earlier total plus its
    // own dots with the limit.
    label.shape_dots += shape_dots;
    warn_at_edge(label, reader.pointer());
  }
  top.reject_unknown_keys();
  return label;
}

// Puts one value into an object of one key, so that a setting from outside a label file meets the
// same range and gets the same message as one within it.
int checked_setting(const std::string &key, int value,
                    const LabelSource &source) {
  json object = {{key, value}};
  ObjectReader reader(object, "", source);
  return setting(reader, key);
}

// Adds one element to a label that already exists, with its place in the list as its pointer: the
// third becomes "/elements/2". The label is changed only after the checks have passed, so when an
// element is refused the label stays as it was.
void add_element(Label &label, const json &element, const LabelSource &source,
                 const ImageInput *image) {
  ObjectReader reader(
      element, "/elements/" + std::to_string(label.elements.size()), source);
  long long shape_dots = 0;
  // Collected apart from the label's own list, so that an element refused after a warning leaves
  // no trace of it.
  std::vector<std::string> warnings;
  // Giving the resolution alone leaves the unit at dots, so plain lengths count dots here whatever
  // unit the label's file used; the _mm keys still work.
  Element added = read_element(reader, label, image, Measure{label.dpi},
                               shape_dots, warnings);
  reader.reject_unknown_keys();
  check_inside(reader, label, added);
  label.elements.push_back(std::move(added));
  label.shape_dots += shape_dots;
  label.warnings.insert(label.warnings.end(), warnings.begin(), warnings.end());
  warn_at_edge(label, reader.pointer());
}

std::string overrun_warning(const std::string &pointer, const Label &label,
                            long long right, long long bottom) {
  std::vector<std::string> overruns;
  // `right` and `bottom` are exclusive ends, so an element that ends exactly at the edge gives no
  // warning. One that ends at 900 on a label of 831 dots is 69 dots over.
  if (right > label.width_dots)
    overruns.push_back(std::to_string(right - label.width_dots) +
                       " dots past the right edge (label " +
                       std::to_string(label.width_dots) + " dots wide)");
  if (bottom > label.length_dots)
    overruns.push_back(std::to_string(bottom - label.length_dots) +
                       " dots past the bottom edge (label " +
                       std::to_string(label.length_dots) + " dots long)");
  if (overruns.empty()) return {};
  // At least one overrun is in the list here, as the empty case has returned. Two are joined by
  // "and" into a single message, right edge first.
  std::string message = pointer + ": runs " + overruns[0];
  if (overruns.size() > 1) message += " and " + overruns[1];
  return message;
}

// True for lines, boxes, images and QR codes, and false for printer text, TrueType text and
// barcodes. It asks the same function as the edge warning, so the two cannot disagree.
bool measured_by_engine(const Element &element) {
  return drawn_end(element).has_value();
}

std::span<const Limit> limits() {
  return kLimits;
}

json read_label_file(const std::string &path) {
  // The name is for messages alone and is escaped and cut to length; the reading below uses the
  // path as given. "-" is shown as standard input.
  std::string name = path == "-" ? "standard input" : escaped(path, 256);
  return parse_label_json(read_bounded(path, kMaxLabelFileBytes, "label file"),
                          name);
}

}  // namespace pelu::label
