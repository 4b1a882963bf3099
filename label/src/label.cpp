// Label files: JSON to a checked Label, with a message for every mistake
// that names the file, the element and what to change.
#include "label.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "barcode_data.h"
#include "bounded_file.h"
#include "csv_rows.h"
#include "errors.h"
#include "fields.h"
#include "font_lookup.h"
#include "label_json.h"
#include "png_image.h"
#include "qr_size.h"
#include "quote.h"
#include "text_box.h"
#include "text_codec.h"

namespace pelu::label {
namespace {

using nlohmann::json;

constexpr int kMaxCoordinate = 99999;
// Command lines hold at most 299 characters; text is kept well inside.
constexpr size_t kMaxTextBytes = 200;
// The library draws at most this many characters of TrueType text.
constexpr size_t kMaxTrueTypeCharacters = 256;
constexpr int kMaxCopies = 1000;
// A text box is drawn on the host, so its text is bounded by what a label
// can show, not by a command line.
constexpr size_t kMaxTextBoxCharacters = 4000;

// The top-level settings that are whole numbers in a range.
struct SettingRule {
  const char *key;
  int low, high, fallback;
};

constexpr SettingRule kSettings[] = {
    {"gap_mm", 0, 99, 3},
    {"heat", 0, 30, 8},
    {"speed", 1, 9, 4},
    {"copies", 1, kMaxCopies, 1},
};

const SettingRule &setting_rule(const std::string &key) {
  for (const SettingRule &rule : kSettings) {
    if (key == rule.key) return rule;
  }
  throw std::logic_error("no setting " + key);
}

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
    {"textbox_characters", static_cast<long long>(kMaxTextBoxCharacters)},
};

// One JSON object being read: every key must be known, and every value is
// checked as it is taken.
class ObjectReader {
 public:
  ObjectReader(const json &object, std::string pointer,
               const LabelSource &source)
      : object_(object), pointer_(std::move(pointer)), source_(source) {
    if (!object_.is_object()) fail("", "must be a JSON object");
  }

  [[noreturn]] void fail(const std::string &key,
                         const std::string &problem) const {
    std::string where = pointer_;
    if (!key.empty()) where += "/" + pointer_token(key);
    if (where.empty()) where = "/";
    throw InputError(source_.name + ": " + where + ": " + problem);
  }

  bool has(const std::string &key) {
    known_.insert(key);
    return object_.contains(key);
  }

  // Integers may come as JSON numbers or, once fields are filled, as text.
  int integer(const std::string &key, int low, int high, int fallback) {
    if (!has(key)) return fallback;
    return integer_value(key, low, high);
  }
  int required_integer(const std::string &key, int low, int high) {
    if (!has(key))
      fail(key, "is missing (a whole number " + range(low, high) + ")");
    return integer_value(key, low, high);
  }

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
    int degrees = integer(key, 0, 270, 0);
    if (degrees % 90 != 0) fail(key, "must be 0, 90, 180 or 270");
    return degrees / 90;
  }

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
  int integer_value(const std::string &key, int low, int high) {
    const json &value = object_.at(key);
    std::string wanted = "must be a whole number " + range(low, high);
    if (!value.is_number() && !value.is_string()) fail(key, wanted);
    long long number = 0;
    if (!whole_number(value, number) || number < low || number > high)
      fail(key, wanted + ", not " + shown(value));
    return static_cast<int>(number);
  }
  std::string text_value(const std::string &key) {
    const json &value = object_.at(key);
    if (value.is_number()) return value.dump();
    if (!value.is_string()) fail(key, "must be a text");
    return value.get<std::string>();
  }

  const json &object_;
  std::string pointer_;
  const LabelSource &source_;
  std::set<std::string> known_;
};

int dots_from_mm(double mm, int dpi) {
  return static_cast<int>(std::lround(mm * dpi / 25.4));
}

// Size given in millimetres or dots, exactly one of the two.
int size_in_dots(ObjectReader &reader, const std::string &name, int dpi,
                 int fallback_dots) {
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

// The library takes text NUL-terminated and one line per command, so a NUL
// would cut it and a line break would end the command.
void check_single_line(ObjectReader &reader, const std::string &key,
                       const std::string &text) {
  if (text.find('\0') != std::string::npos)
    reader.fail(key, "holds a NUL character");
  if (text.find_first_of("\r\n") != std::string::npos)
    reader.fail(key, "holds a line break; give one element per line");
}

Line read_line(ObjectReader &reader) {
  Line line;
  line.x = reader.required_integer("x", 0, kMaxCoordinate);
  line.y = reader.required_integer("y", 0, kMaxCoordinate);
  line.length = reader.required_integer("length", 1, kMaxCoordinate);
  line.thickness = reader.integer("thickness", 1, kMaxCoordinate, 2);
  std::string direction = reader.text("direction", "horizontal");
  if (direction != "horizontal" && direction != "vertical")
    reader.fail("direction", "must be \"horizontal\" or \"vertical\"");
  line.vertical = direction == "vertical";
  return line;
}

Box read_box(ObjectReader &reader) {
  Box box;
  box.x = reader.required_integer("x", 0, kMaxCoordinate);
  box.y = reader.required_integer("y", 0, kMaxCoordinate);
  box.width = reader.required_integer("width", 1, kMaxCoordinate);
  box.height = reader.required_integer("height", 1, kMaxCoordinate);
  box.thickness = reader.integer("thickness", 1, kMaxCoordinate, 2);
  if (2 * box.thickness > std::min(box.width, box.height))
    reader.fail("thickness", "is more than half the box's width or height");
  return box;
}

PrinterText read_printer_text(ObjectReader &reader) {
  PrinterText text;
  text.x = reader.required_integer("x", 0, kMaxCoordinate);
  text.y = reader.required_integer("y", 0, kMaxCoordinate);
  text.font = reader.text("font", "3");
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

TrueTypeText read_truetype_text(ObjectReader &reader, int dpi) {
  TrueTypeText text;
  text.x = reader.required_integer("x", 0, kMaxCoordinate);
  text.y = reader.required_integer("y", 0, kMaxCoordinate);
  std::string font = reader.text("font", "DejaVu Sans");
  std::string problem;
  text.font_path = find_font(font, reader.source().directory, problem);
  if (text.font_path.empty()) reader.fail("font", problem);
  text.height_dots = text_size(reader, "size", dpi, 12);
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
  if (!font_has_glyphs(text.font_path, text.wide, problem))
    reader.fail("text", "font " + in_quotes(font) + " " + problem);
  text.needs_wide = !utf8_to_latin1(utf8, text.latin1, problem);
  return text;
}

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
    if (character != U'\n' && (character < 0x20 || character == 0x7F))
      reader.fail("text", "holds the control character " +
                              character_name(character) +
                              "; only line breaks (\"\\n\") are taken");
  }
}

// The box turned on its side reaches across the label with its height.
void check_box_inside(ObjectReader &reader, const Label &label, int x, int y,
                      const Bitmap &drawn, int quarter_turns) {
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

std::string missing_message(const std::u32string &missing) {
  constexpr std::size_t kNamedAtMost = 8;
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < kNamedAtMost; ++i)
    names += (i == 0 ? "" : ", ") + character_name(missing[i]);
  if (missing.size() > kNamedAtMost) names += ", …";
  return "no installed font has a glyph for " + names;
}

TextBoxStyle read_text_box_style(ObjectReader &reader, int dpi) {
  TextBoxStyle style;
  style.width = reader.required_integer("width", 1, kMaxImageSide);
  style.height = reader.required_integer("height", 1, kMaxImageSide);
  std::string font = reader.text("font", "DejaVu Sans");
  std::string problem;
  style.font_path = find_font(font, reader.source().directory, problem);
  if (style.font_path.empty()) reader.fail("font", problem);
  style.size_dots = text_size(reader, "size", dpi, 12);
  style.fit = reader.boolean("fit", false);
  // Smaller than 6 points is hard to read on a thermal label.
  style.min_size_dots =
      std::min(style.size_dots, text_size(reader, "min_size", dpi, 6));
  if (!style.fit && (reader.has("min_size_pt") || reader.has("min_size_dots")))
    reader.fail(reader.has("min_size_pt") ? "min_size_pt" : "min_size_dots",
                "is taken only with \"fit\": true");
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

Image read_text_box(ObjectReader &reader, const Label &label,
                    std::vector<std::string> &warnings) {
  Image image;
  image.x = reader.required_integer("x", 0, kMaxCoordinate);
  image.y = reader.required_integer("y", 0, kMaxCoordinate);
  TextBoxStyle style = read_text_box_style(reader, label.dpi);
  bool warn_missing = choice<bool>(reader, "missing_glyphs",
                                   {{"refuse", false}, {"warn", true}}, false);
  std::string utf8 = reader.required_text("text");
  std::wstring wide;
  std::string problem;
  if (!utf8_to_wide(utf8, wide, problem)) reader.fail("text", problem);
  std::u32string text(wide.begin(), wide.end());
  check_box_text(reader, text);
  TextBoxDrawing drawing;
  if (!draw_text_box(text, style, drawing, problem))
    reader.fail("text", problem);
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
  check_box_inside(reader, label, image.x, image.y, drawing.bitmap,
                   style.quarter_turns);
  image.bitmap = std::make_shared<Bitmap>(std::move(drawing.bitmap));
  return image;
}

Barcode read_barcode(ObjectReader &reader) {
  Barcode barcode;
  barcode.x = reader.required_integer("x", 0, kMaxCoordinate);
  barcode.y = reader.required_integer("y", 0, kMaxCoordinate);
  std::string name = reader.text("symbology", "code128");
  const Symbology *symbology = find_symbology(name);
  if (symbology == nullptr)
    reader.fail("symbology",
                in_quotes(name) + " is not one of " + symbology_names());
  barcode.printer_code = symbology->printer_code;
  barcode.narrow = reader.integer("narrow", 1, 10, 2);
  barcode.wide = reader.integer("wide", 2, 30, 3 * barcode.narrow);
  barcode.height = reader.integer("height", 10, 2000, 80);
  barcode.quarter_turns = reader.quarter_turns("rotation");
  barcode.readable = reader.boolean("readable", true);
  barcode.data = reader.required_text("data");
  std::string problem = barcode_problem(*symbology, barcode.data);
  if (!problem.empty()) reader.fail("data", problem);
  return barcode;
}

QrCode read_qr_code(ObjectReader &reader) {
  QrCode qr;
  qr.x = reader.required_integer("x", 0, kMaxCoordinate);
  qr.y = reader.required_integer("y", 0, kMaxCoordinate);
  qr.module = reader.integer("module", 1, 40, 4);
  qr.level = reader.text("level", "M");
  if (qr.level.size() != 1 ||
      std::string("LMQH").find(qr.level) == std::string::npos)
    reader.fail("level", "must be L, M, Q or H");
  qr.mask = reader.integer("mask", 0, 8, 8);
  qr.quarter_turns = reader.quarter_turns("rotation");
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
  if (size.width > label.width_dots)
    reader.fail("file", image + " is " + std::to_string(size.width) +
                            " dots wide, beyond the label's width of " +
                            std::to_string(label.width_dots) + " dots");
  if (size.height > label.length_dots)
    reader.fail("file", image + " is " + std::to_string(size.height) +
                            " dots high, beyond the label's length of " +
                            std::to_string(label.length_dots) + " dots");
}

ImageOptions read_image_options(ObjectReader &reader, std::string &dither) {
  ImageOptions options;
  options.width = reader.integer("width", 1, kMaxImageSide, 0);
  options.height = reader.integer("height", 1, kMaxImageSide, 0);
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
                                           const Label &label,
                                           const ImageInput &input) {
  std::string dither;
  ImageOptions options = read_image_options(reader, dither);
  if (input.bitmap) {
    check_image_fits(reader, label, input.name,
                     {input.bitmap->width, input.bitmap->rows});
    return input.bitmap;
  }
  check_image_fits(
      reader, label, input.name,
      scaled_size({input.grey->width, input.grey->height}, options));
  return std::make_shared<Bitmap>(to_bitmap(*input.grey, options));
}

// The file's size and modification time, so that a rewritten file is told
// from the one decoded before; empty when it cannot be read.
std::string file_version(const std::filesystem::path &file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error) return {};
  auto written = std::filesystem::last_write_time(file, error);
  if (error) return {};
  return std::to_string(size) + ':' +
         std::to_string(written.time_since_epoch().count());
}

std::shared_ptr<const Bitmap> file_bitmap(ObjectReader &reader,
                                          const Label &label) {
  std::string name = reader.required_text("file");
  if (name.find('\0') != std::string::npos)
    reader.fail("file", "holds a NUL character");
  std::filesystem::path file = name;
  if (file.is_relative()) file = reader.source().directory / file;
  std::string dither;
  ImageOptions options = read_image_options(reader, dither);
  std::string image = "image '" + escaped(file.filename().string(), 80) + "'";
  // Every row of a batch shares the image it names instead of decoding
  // and holding a copy of its own. A file rewritten since is decoded anew,
  // and a long-lived caller's cache stays small.
  constexpr std::size_t kMostImagesKept = 64;
  static std::map<std::string, std::shared_ptr<const Bitmap>> decoded;
  std::string key = file.string() + '\n' + file_version(file) + ',' +
                    std::to_string(options.width) + ',' +
                    std::to_string(options.height) + ',' + dither + ',' +
                    std::to_string(options.threshold) + ',' +
                    (options.invert ? "inverted" : "");
  if (auto known = decoded.find(key); known != decoded.end()) {
    check_image_fits(reader, label, image,
                     {known->second->width, known->second->rows});
    return known->second;
  }
  std::string problem;
  ImageSize native;
  if (!probe_png(file, native, problem)) reader.fail("file", problem);
  check_image_fits(reader, label, image, scaled_size(native, options));
  auto bitmap = std::make_shared<Bitmap>();
  if (!load_png(file, options, *bitmap, problem)) reader.fail("file", problem);
  if (decoded.size() >= kMostImagesKept) decoded.clear();
  return decoded.emplace(key, std::move(bitmap)).first->second;
}

Image read_image(ObjectReader &reader, const Label &label,
                 const ImageInput *input) {
  Image image;
  image.x = reader.required_integer("x", 0, kMaxCoordinate);
  image.y = reader.required_integer("y", 0, kMaxCoordinate);
  image.bitmap =
      input ? given_bitmap(reader, label, *input) : file_bitmap(reader, label);
  return image;
}

Element read_element(ObjectReader &reader, const Label &label,
                     const ImageInput *input,
                     std::vector<std::string> &warnings) {
  std::string type = reader.required_text("type");
  if (type == "line") return read_line(reader);
  if (type == "box") return read_box(reader);
  if (type == "text") return read_printer_text(reader);
  if (type == "ttf") return read_truetype_text(reader, label.dpi);
  if (type == "barcode") return read_barcode(reader);
  if (type == "qr") return read_qr_code(reader);
  if (type == "image") return read_image(reader, label, input);
  if (type == "textbox") return read_text_box(reader, label, warnings);
  reader.fail("type", in_quotes(type) +
                          " is not one of line, box, text, ttf, barcode, "
                          "qr, image, textbox");
}

// An element placed beyond the label's edge is a mistake in x or y, never
// something the printer could show.
void check_inside(ObjectReader &reader, const Label &label,
                  const Element &element) {
  auto [x, y] = std::visit(
      [](const auto &item) { return std::pair(item.x, item.y); }, element);
  if (x >= label.width_dots)
    reader.fail("x", std::to_string(x) + " lies beyond the label's width of " +
                         std::to_string(label.width_dots) + " dots");
  if (y >= label.length_dots)
    reader.fail("y", std::to_string(y) + " lies beyond the label's length of " +
                         std::to_string(label.length_dots) + " dots");
}

int setting(ObjectReader &reader, const std::string &key) {
  const SettingRule &rule = setting_rule(key);
  return reader.integer(key, rule.low, rule.high, rule.fallback);
}

}  // namespace

// "samples": {"NAME": "Ada Lovelace"}, values for a preview of the fields.
FieldValues read_samples(const json &document, const LabelSource &source) {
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
  return static_cast<int>(std::lround(length_dots * 25.4 / dpi));
}

double Label::width_mm() const {
  return width_dots * 25.4 / dpi;
}

Label make_label(json document, const FieldValues &values,
                 const LabelSource &source, bool use_samples) {
  if (!document.is_object())
    throw InputError(source.name + ": /: must be a JSON object");
  FieldValues filling = values;
  FieldValues samples = read_samples(document, source);
  if (use_samples) filling.insert(samples.begin(), samples.end());
  fill_fields(document, filling, source.name);
  ObjectReader top(document, "", source);
  Label label;
  label.dpi = top.integer("dpi", 203, 300, 203);
  if (label.dpi != 203 && label.dpi != 300)
    top.fail("dpi", "must be 203 or 300");
  label.width_dots =
      size_in_dots(top, "width", label.dpi, dots_from_mm(104, label.dpi));
  label.length_dots =
      size_in_dots(top, "length", label.dpi, dots_from_mm(76, label.dpi));
  label.gap_mm = setting(top, "gap_mm");
  label.heat = setting(top, "heat");
  label.speed = setting(top, "speed");
  label.copies = setting(top, "copies");
  top.has("description");
  top.has("samples");
  if (!top.has("elements"))
    top.fail("elements", "is missing (a list of elements)");
  const json &elements = document.at("elements");
  if (!elements.is_array()) top.fail("elements", "must be a list");
  for (size_t i = 0; i < elements.size(); ++i) {
    ObjectReader reader(elements[i], "/elements/" + std::to_string(i), source);
    label.elements.push_back(
        read_element(reader, label, nullptr, label.warnings));
    reader.reject_unknown_keys();
    check_inside(reader, label, label.elements.back());
  }
  top.reject_unknown_keys();
  return label;
}

int checked_setting(const std::string &key, int value,
                    const LabelSource &source) {
  json object = {{key, value}};
  ObjectReader reader(object, "", source);
  return setting(reader, key);
}

void add_element(Label &label, const json &element, const LabelSource &source,
                 const ImageInput *image) {
  ObjectReader reader(
      element, "/elements/" + std::to_string(label.elements.size()), source);
  std::vector<std::string> warnings;
  Element added = read_element(reader, label, image, warnings);
  reader.reject_unknown_keys();
  check_inside(reader, label, added);
  label.elements.push_back(std::move(added));
  label.warnings.insert(label.warnings.end(), warnings.begin(), warnings.end());
}

std::span<const Limit> limits() {
  return kLimits;
}

json read_label_file(const std::string &path) {
  std::string name = path == "-" ? "standard input" : escaped(path, 256);
  return parse_label_json(read_bounded(path, kMaxLabelFileBytes, "label file"),
                          name);
}

}  // namespace pelu::label
