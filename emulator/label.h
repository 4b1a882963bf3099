// The label model: what one label holds between its first command and "E".
#ifndef PELU_EMULATOR_LABEL_H
#define PELU_EMULATOR_LABEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelu::emu {

// Printer settings, kept across labels until changed.
struct Settings {
  int length_mm = 76;  // first number of "^Q"
  std::string q_line;  // the "^Q" fields as sent, empty if none
  std::string h_line;  // the "^H" value as sent
  std::string s_line;  // the "^S" value as sent
};

// "Q": 1-bit rows, MSB leftmost, first row on top.
struct Graphic {
  int x = 0, y = 0;
  int bytes_per_row = 0;
  int rows = 0;                    // as announced
  std::vector<std::uint8_t> bits;  // the rows that arrived (maybe fewer)
};

// "Lo,": filled rectangle from the first corner up to the second.
struct Rectangle {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// "W": QR code.
struct QrCode {
  int x = 0, y = 0;
  int mode = 0, type = 0;
  char ecc = 'M';    // L, M, Q or H
  int mask = 8;      // 0..7, anything else: automatic
  int module = 1;    // dots per module
  int rotation = 0;  // quarter turns clockwise, 0..3
  std::vector<std::uint8_t> data;
};

// "B": linear barcode.
struct Barcode {
  std::string symbology;
  int x = 0, y = 0;
  int narrow = 1, wide = 3, height = 1;
  int rotation = 0;  // quarter turns clockwise, 0..3
  bool human_readable = false;
  std::string data;
};

// "A", "V", "AT": text in a printer font.
struct Text {
  std::string command;  // "A", "V" or "AT"
  std::string font;
  int x = 0, y = 0;
  int em_width = 0, em_height = 0;  // dots, from font id and multipliers
  int gap = 0;
  int rotation = 0;  // quarter turns clockwise, 0..3
  std::string rotation_field;
  std::string extra;  // "AT": its font name and ninth field
  std::string text;
};

using Element = std::variant<Graphic, Rectangle, QrCode, Barcode, Text>;

// Where an element was drawn, in dots; its turned box for a turned one.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Label {
  int dpi = 203;
  int width_dots = 0;
  int height_dots = 0;
  Settings settings;
  std::vector<Element> elements;
  std::vector<std::optional<Box>> boxes;  // one per element once rendered
  std::size_t element_bytes = 0;          // data and text the elements hold
  std::size_t codes = 0;                  // QR codes and barcodes among them
  std::vector<std::string> warnings;
  std::size_t warnings_dropped = 0;

  void warn(std::string message);
};

}  // namespace pelu::emu

#endif
