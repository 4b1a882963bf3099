// A label as pelu prints it: size, settings and elements, checked and with
// every image decoded and every font file found, so that printing it can
// only fail at the printer.
#ifndef PELU_LABEL_LABEL_H
#define PELU_LABEL_LABEL_H

#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"

namespace pelu::label {

// The largest width or height an image may be scaled to, in dots.
inline constexpr int kMaxImageSide = 8000;

struct Line {
  int x = 0, y = 0, length = 0, thickness = 2;
  bool vertical = false;
};

struct Box {
  int x = 0, y = 0, width = 0, height = 0, thickness = 2;
  bool filled = false;  // one rectangle of black instead of a frame
};

// Text in a font the printer holds; Latin-1 bytes.
struct PrinterText {
  int x = 0, y = 0;
  std::string font = "3";
  int scale_x = 1, scale_y = 1, gap = 0, quarter_turns = 0;
  std::string latin1;
};

// Text rendered on the host with a TrueType font and sent as a graphic.
struct TrueTypeText {
  int x = 0, y = 0;
  std::string font_path;
  int height_dots = 0, width_dots = 0, degrees = 0;
  std::string latin1;  // used when every character is Latin-1
  std::wstring wide;   // used otherwise
  bool needs_wide = false;
};

struct Barcode {
  int x = 0, y = 0;
  std::string printer_code;  // "E" for Code 128, ...
  int narrow = 2, wide = 6, height = 80, quarter_turns = 0;
  bool readable = true;
  std::string data;
};

struct QrCode {
  int x = 0, y = 0, module = 4, mask = 8, quarter_turns = 0;
  std::string level = "M";
  std::string data;  // bytes, NUL allowed
};

struct Image {
  int x = 0, y = 0;
  std::shared_ptr<const Bitmap> bitmap;  // shared by the rows of a batch
};

using Element =
    std::variant<Line, Box, PrinterText, TrueTypeText, Barcode, QrCode, Image>;

struct Label {
  int dpi = 203;
  int width_dots = 0;
  int length_dots = 0;
  int gap_mm = 3;
  int heat = 8;
  int speed = 4;
  int copies = 1;
  std::vector<Element> elements;
  // Messages for what prints but may not look as meant, in element order.
  std::vector<std::string> warnings;
  // Dots of the ellipses and circles drawn for it, within a bound.
  long long shape_dots = 0;

  int length_mm() const;
  double width_mm() const;
};

using FieldValues = std::map<std::string, std::string>;

// Where a label came from, for messages, and where its relative image
// paths start.
struct LabelSource {
  std::string name;  // file name, or "the command line"
  std::filesystem::path directory;
};

// Fills the {{NAME}} fields, from the label's "samples" too for fields
// without a value when `use_samples`, and checks and converts the label;
// throws InputError naming the source, the element as a JSON pointer and
// what is wrong.
Label make_label(nlohmann::json document, const FieldValues &values,
                 const LabelSource &source, bool use_samples);

// Reads a label file ("-": standard input) into JSON; InputError when it
// cannot be read or parsed or is beyond the bounds of a label file.
nlohmann::json read_label_file(const std::string &path);

// The label's "samples"; InputError when they are no object of texts.
FieldValues read_samples(const nlohmann::json &document,
                         const LabelSource &source);

// `value` for the top-level setting `key` (gap_mm, heat, speed, copies),
// checked as in a label file; InputError otherwise.
int checked_setting(const std::string &key, int value,
                    const LabelSource &source);

// The pixels of an image added by a call rather than named by "file".
struct ImageInput {
  std::string name;                       // for messages: "image"
  std::shared_ptr<const GreyImage> grey;  // scaled and made 1-bit, or
  std::shared_ptr<const Bitmap> bitmap;   // taken as it is
};

// Checks `element` (a label file's element object) as the next element of
// `label` and appends it, with a warning when it runs past the label's
// edge; InputError, with the label left as it was, otherwise. `image`
// stands for an image's "file". Plain lengths are in dots here: a file's
// "unit" belongs to the file's own elements.
void add_element(Label &label, const nlohmann::json &element,
                 const LabelSource &source, const ImageInput *image);

// "/elements/3: runs 24 dots past the right edge (label 812 dots wide)"
// for an element whose drawing ends (exclusive) at `right` and `bottom`;
// empty when that lies inside the label.
std::string overrun_warning(const std::string &pointer, const Label &label,
                            long long right, long long bottom);

// Whether the engine knows how far the element reaches (lines, boxes,
// images, shapes and QR codes) and so warns of it when checking; text in
// printer fonts, TrueType text and barcodes are measured by rendering.
bool measured_by_engine(const Element &element);

// The format's bounds, one table: name and value.
struct Limit {
  const char *name;
  long long value;
};
std::span<const Limit> limits();

}  // namespace pelu::label

#endif
