/*
 * Holds the label format as constant tables of key rules, one for the top level and one for each
 * element type, and writes them out as JSON. Small constexpr helpers build the rules by kind.
 * Defaults, choices, conditions and examples are kept as JSON text and parsed only when
 * schema_json walks the tables, so a malformed one compiles and fails at run time. Choices that
 * belong to other engine tables are fetched during the same walk.
 */
#include "schema.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "barcode_data.h"
#include "code2d.h"
#include "label.h"
#include "stock.h"

namespace pelu::label {
namespace {

using nlohmann::json;

// A length: a whole number of dots, or KEY_mm (or the file's unit).
constexpr KeyRule length(const char *key, int low, int high,
                         const char *fallback = nullptr,
                         const char *example = nullptr) {
  // Without a fallback the key is required: "x" has none and must be given, while "thickness"
  // falls back to 2. The bounds are in dots even when the value comes in millimetres.
  return {.key = key,
          .kind = KeyKind::integer,
          .low = double(low),
          .high = double(high),
          .fallback = fallback,
          .required = fallback == nullptr,
          .in_mm = true,
          .example = example};
}

constexpr KeyRule whole(const char *key, int low, int high,
                        const char *fallback) {
  // Never required, and no millimetre form is offered. A null fallback only means that the schema
  // names no default, as for "wide".
  return {.key = key,
          .kind = KeyKind::integer,
          .low = double(low),
          .high = double(high),
          .fallback = fallback};
}

constexpr KeyRule real(const char *key, double low, double high,
                       const char *fallback = nullptr) {
  return {.key = key,
          .kind = KeyKind::number,
          .low = low,
          .high = high,
          .fallback = fallback};
}

constexpr KeyRule text(const char *key, const char *fallback = nullptr,
                       const char *example = nullptr) {
  // An example without a fallback makes the key required, as for "text" and "data". With neither,
  // as for "data_hex" and "description", it is optional and has no default.
  return {.key = key,
          .kind = KeyKind::text,
          .fallback = fallback,
          .required = fallback == nullptr && example != nullptr,
          .example = example};
}

constexpr KeyRule listed(const char *key, const char *choices,
                         const char *fallback) {
  // `choices` must be the text of a JSON array, and `fallback` should be written as one of its
  // members: 0 for a number, but with inner quotes for a string.
  return {.key = key,
          .kind = KeyKind::choice,
          .fallback = fallback,
          .choices = choices};
}

constexpr KeyRule flag(const char *key, const char *fallback) {
  return {.key = key, .kind = KeyKind::boolean, .fallback = fallback};
}

// Taken only when `when_key` holds one of `values`.
constexpr KeyRule only_when(KeyRule rule, const char *when_key,
                            const char *values) {
  // The rule is a copy, so a shared rule passed in here keeps its own condition unset.
  rule.when_key = when_key;
  rule.when_values = values;
  return rule;
}

constexpr KeyRule kX = length("x", 0, kMaxCoordinate, nullptr, "20");
constexpr KeyRule kY = length("y", 0, kMaxCoordinate, nullptr, "20");
// Numbers, not strings: the schema lists 0, 90, 180 and 270 without quotes, and the default
// matches them.
constexpr KeyRule kRotation = listed("rotation", "[0, 90, 180, 270]", "0");
constexpr KeyRule kFill = flag("fill", "false");
constexpr KeyRule kFont = text("font", "\"DejaVu Sans\"");
constexpr KeyRule kSizePt = real("size_pt", 2, 500, "12");
// Has no default of its own, so the only default size in the schema is the 12 of kSizePt.
constexpr KeyRule kSizeDots = whole("size_dots", 4, 2000, nullptr);

// A ring or frame has a thickness only when it is not filled; `high` differs because boxes and
// curves have different limits.
constexpr KeyRule outline(int high) {
  return only_when(length("thickness", 1, high, "2"), "fill", "[false]");
}

constexpr KeyRule kLine[] = {
    kX,
    kY,
    length("length", 1, kMaxCoordinate, nullptr, "200"),
    length("thickness", 1, kMaxCoordinate, "2"),
    listed("direction", R"(["horizontal", "vertical"])", "\"horizontal\""),
};

constexpr KeyRule kBox[] = {
    kX,
    kY,
    length("width", 1, kMaxCoordinate, nullptr, "200"),
    length("height", 1, kMaxCoordinate, nullptr, "100"),
    kFill,
    outline(kMaxCoordinate),
};

// The font is one of the listed one-character names, kept as strings even when they are digits,
// unlike the free font name in kFont.
constexpr KeyRule kPrinterText[] = {
    kX,
    kY,
    text("text", nullptr, "\"Text\""),
    listed("font",
           R"(["1", "2", "3", "4", "5", "6", "7", "8",
               "A", "B", "C", "D", "E", "F", "G", "H"])",
           "\"3\""),
    whole("scale_x", 1, 10, "1"),
    whole("scale_y", 1, 10, "1"),
    whole("gap", 0, 999, "0"),
    kRotation,
};

constexpr KeyRule kTrueType[] = {
    kX,      kY,        text("text", nullptr, "\"Text\""),     kFont,
    kSizePt, kSizeDots, whole("width_dots", 4, 2000, nullptr), kRotation,
};

// The two minimum sizes apply only while "fit" is true. "align" has choices but no default, so its
// schema entry carries none.
constexpr KeyRule kTextBox[] = {
    kX,
    kY,
    length("width", 1, kMaxImageSide, nullptr, "400"),
    length("height", 1, kMaxImageSide, nullptr, "120"),
    text("text", nullptr, "\"Text in a box\""),
    kFont,
    kSizePt,
    kSizeDots,
    flag("fit", "false"),
    only_when(real("min_size_pt", 2, 500, "6"), "fit", "[true]"),
    only_when(whole("min_size_dots", 4, 2000, nullptr), "fit", "[true]"),
    listed("align", R"(["left", "center", "right", "justify"])", nullptr),
    listed("valign", R"(["top", "middle", "bottom"])", "\"top\""),
    real("line_spacing", 0.5, 5, "1"),
    kRotation,
    flag("reverse", "false"),
    listed("missing_glyphs", R"(["refuse", "warn"])", "\"refuse\""),
};

// The symbology names come from the engine's table when the schema is written, so a symbology
// added there appears without a change here. The default code128 is repeated by hand and has to
// stay a valid name.
constexpr KeyRule kBarcode[] = {
    kX,
    kY,
    text("data", nullptr, "\"12345678\""),
    {.key = "symbology",
     .kind = KeyKind::choice,
     .fallback = "\"code128\"",
     .source = ChoiceSource::symbologies},
    whole("narrow", 1, 10, "2"),
    whole("wide", 2, 30, nullptr),
    length("height", 10, 2000, "80"),
    kRotation,
    flag("readable", "true"),
};

constexpr KeyRule kQrCode[] = {
    kX,
    kY,
    text("data", nullptr, "\"https://example.com\""),
    text("data_hex"),
    text("data_base64"),
    whole("module", 1, 40, "4"),
    listed("level", R"(["L", "M", "Q", "H"])", "\"M\""),
    whole("mask", 0, 8, "8"),
    kRotation,
};

// The default 0 for width and height lies below their minimum of 1. It is the value ImageOptions
// uses for a side taken from the other one or from the image itself, so it is not a size to ask
// for.
constexpr KeyRule kImage[] = {
    kX,
    kY,
    {.key = "file", .kind = KeyKind::file, .required = true, .example = "\"\""},
    length("width", 1, kMaxImageSide, "0"),
    length("height", 1, kMaxImageSide, "0"),
    listed("dither", R"(["threshold", "floyd-steinberg"])", "\"threshold\""),
    whole("threshold", 1, 255, "128"),
    flag("invert", "false"),
};

// The sides stop at kMaxImageSide, not at kMaxCoordinate as for a box, because curves are drawn on
// the host as a bitmap.
constexpr KeyRule kEllipse[] = {
    kX,
    kY,
    length("width", 1, kMaxImageSide, nullptr, "200"),
    length("height", 1, kMaxImageSide, nullptr, "100"),
    kFill,
    outline(kMaxImageSide),
};

constexpr KeyRule kCircle[] = {
    kX,
    kY,
    length("diameter", 1, kMaxImageSide, nullptr, "100"),
    kFill,
    outline(kMaxImageSide),
};

// The symbologies whose modules are square, and the one of hexagons.
constexpr const char *kSquareModules =
    R"(["datamatrix", "gs1-datamatrix", "pdf417", "micropdf417", "aztec",
        "gs1-128", "databar", "databar-stacked", "databar-stacked-omni",
        "databar-expanded", "databar-expanded-stacked"])";

// A key may appear more than once here with different ranges: "columns" goes to 30 for pdf417, 4
// for micropdf417 and 11 for databar-expanded-stacked. The key alone does not pick a rule, so the
// symbology conditions of rules sharing a key must not overlap.
constexpr KeyRule kCode[] = {
    kX,
    kY,
    {.key = "symbology",
     .kind = KeyKind::choice,
     .source = ChoiceSource::code_symbologies,
     .required = true,
     .example = "\"datamatrix\""},
    text("data", nullptr, "\"12345\""),
    only_when(whole("module", 1, 40, nullptr), "symbology", kSquareModules),
    only_when(whole("module", 6, 40, "8"), "symbology", R"(["maxicode"])"),
    only_when(length("height", 10, 2000, "80"), "symbology",
              R"(["gs1-128", "databar", "databar-expanded"])"),
    kRotation,
    only_when({.key = "size",
               .kind = KeyKind::choice,
               .fallback = "\"auto\"",
               .source = ChoiceSource::datamatrix_sizes},
              "symbology", R"(["datamatrix", "gs1-datamatrix"])"),
    only_when(listed("shape", R"(["any", "square"])", "\"any\""), "symbology",
              R"(["datamatrix", "gs1-datamatrix"])"),
    only_when(whole("columns", 1, 30, nullptr), "symbology", R"(["pdf417"])"),
    only_when(whole("security", 0, 8, nullptr), "symbology", R"(["pdf417"])"),
    only_when(whole("columns", 1, 4, nullptr), "symbology",
              R"(["micropdf417"])"),
    only_when(flag("compact", "false"), "symbology", R"(["aztec"])"),
    only_when(whole("layers", 1, 32, nullptr), "symbology", R"(["aztec"])"),
    only_when(listed("ecc_percent", "[10, 23, 36, 50]", "23"), "symbology",
              R"(["aztec"])"),
    only_when(whole("mode", 4, 6, "4"), "symbology", R"(["maxicode"])"),
    only_when(whole("columns", 1, 11, nullptr), "symbology",
              R"(["databar-expanded-stacked"])"),
};

// Each entry holds a span over one of the arrays above, which live as long as the program. A new
// element type needs its array and a line here to reach the schema.
constexpr ElementRule kElements[] = {
    {"line", kLine},     {"box", kBox},         {"text", kPrinterText},
    {"ttf", kTrueType},  {"textbox", kTextBox}, {"barcode", kBarcode},
    {"qr", kQrCode},     {"image", kImage},     {"ellipse", kEllipse},
    {"circle", kCircle}, {"code", kCode},
};

// The size's dots at 203 dpi; at 300 dpi they go to 11811.
constexpr KeyRule kLabel[] = {
    {.key = "stock", .kind = KeyKind::choice, .source = ChoiceSource::stock},
    listed("dpi", "[203, 300]", "203"),
    real("width_mm", 5, 1000),
    whole("width_dots", 20, 7992, nullptr),
    real("length_mm", 5, 1000),
    whole("length_dots", 20, 7992, nullptr),
    listed("unit", R"(["dots", "mm", "in"])", "\"dots\""),
    whole("gap_mm", 0, 99, "3"),
    whole("heat", 0, 30, "8"),
    whole("speed", 1, 9, "4"),
    whole("copies", 1, 1000, "1"),
    text("description"),
    {.key = "samples", .kind = KeyKind::object},
    {.key = "counters", .kind = KeyKind::object},
    {.key = "dates", .kind = KeyKind::object},
    {.key = "elements", .kind = KeyKind::list, .required = true},
};

const char *kind_name(KeyKind kind) {
  // There is no default case, so a compiler can warn when a new KeyKind lacks a name. The names
  // are part of the JSON, so changing one changes what its readers see.
  switch (kind) {
    case KeyKind::integer:
      return "int";
    case KeyKind::number:
      return "number";
    case KeyKind::text:
      return "text";
    case KeyKind::choice:
      return "choice";
    case KeyKind::boolean:
      return "bool";
    case KeyKind::file:
      return "file";
    case KeyKind::object:
      return "object";
    case KeyKind::list:
      return "list";
  }
  return "";
}

json choices_of(const KeyRule &rule) {
  json names = json::array();
  switch (rule.source) {
    case ChoiceSource::listed:
      // `listed` is the source a rule has unless told otherwise, so a choice rule without a source
      // must set `choices`.
      return json::parse(rule.choices);
    case ChoiceSource::symbologies:
      // The table has no count; a null pointer marks its end.
      for (std::size_t i = 0; symbology_at(i) != nullptr; ++i)
        names.push_back(symbology_at(i)->name);
      break;
    case ChoiceSource::code_symbologies:
      for (const CodeSymbology &symbology : code_symbologies())
        names.push_back(symbology.name);
      break;
    case ChoiceSource::stock:
      for (const StockSize &stock : stock_sizes()) names.push_back(stock.name);
      break;
    case ChoiceSource::datamatrix_sizes:
      // Put in front of the engine's sizes because it is the default of the "size" rule, which
      // must be among the choices.
      names.push_back("auto");
      for (const char *size : datamatrix_size_names()) names.push_back(size);
      break;
  }
  return names;
}

json key_json(const KeyRule &rule) {
  json entry = {{"key", rule.key}, {"kind", kind_name(rule.kind)}};
  if (rule.kind == KeyKind::integer || rule.kind == KeyKind::number) {
    entry["min"] = rule.low;
    entry["max"] = rule.high;
    // The bounds are stored as doubles and would be written as 20.0; whole-number keys replace
    // them with ints to get 20.
    if (rule.kind == KeyKind::integer) {
      entry["min"] = static_cast<int>(rule.low);
      entry["max"] = static_cast<int>(rule.high);
    }
  }
  if (rule.kind == KeyKind::choice) entry["choices"] = choices_of(rule);
  // Parsing gives the default its JSON type: the text 12 becomes a number, false a boolean, and
  // "M" in its inner quotes a string. From here on, an entry is written only when the rule has it,
  // so a missing "required" or "mm" means false.
  if (rule.fallback != nullptr) entry["default"] = json::parse(rule.fallback);
  if (rule.required) entry["required"] = true;
  if (rule.in_mm) entry["mm"] = true;
  // Comes out as an object of one key with its accepted values, such as {"fill": [false]} for an
  // outline's thickness.
  if (rule.when_key != nullptr)
    entry["when"] = {{rule.when_key, json::parse(rule.when_values)}};
  if (rule.example != nullptr) entry["example"] = json::parse(rule.example);
  return entry;
}

json keys_json(std::span<const KeyRule> rules) {
  json keys = json::array();
  // An array keeps the order of the table, so moving a rule moves it in the output too.
  for (const KeyRule &rule : rules) keys.push_back(key_json(rule));
  return keys;
}

}  // namespace

std::span<const KeyRule> label_key_rules() {
  return kLabel;
}

std::span<const ElementRule> element_rules() {
  return kElements;
}

// The reference points into the constant table and stays valid. An unknown key throws, so this is
// for names fixed in the code, not for keys read from a label file.
const KeyRule &label_key_rule(std::string_view key) {
  for (const KeyRule &rule : kLabel)
    if (key == rule.key) return rule;
  throw std::logic_error("no label key " + std::string(key));
}

std::string schema_json() {
  // A json object sorts its names, so the element types come out alphabetically and not in the
  // order of kElements.
  json elements = json::object();
  for (const ElementRule &element : kElements)
    elements[element.type] = keys_json(element.keys);
  json schema = {{"label", keys_json(kLabel)}, {"elements", elements}};
  return schema.dump();
}

}  // namespace pelu::label
