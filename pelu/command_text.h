// Line assembly shared by every command builder. A line is built field by
// field in a fixed buffer and checked as a whole before its first byte goes
// out, so a refused line leaves nothing half-sent on the printer.
#ifndef PELU_COMMAND_TEXT_H
#define PELU_COMMAND_TEXT_H

#include "pelu.h"

#include <cstddef>
#include <cstring>

namespace pelu {

// itoa: the decimal text of value and its NUL, at most 12 chars.
void int_to_text(int value, char *buffer);
// IntToStr: the text in strtemp, or strtemp emptied for a number longer
// than 9 chars.
char *int_to_strtemp(int value);
// my_strcpy: copies source with its NUL; returns where the NUL went.
char *copy_text(char *destination, const char *source);

// Why a line was refused: the first reason met is kept.
struct Refusal {
  int code = PELU_ERR_NONE;
  int number = 0;  // the number that did not fit, for PELU_ERR_NUMBER_TOO_LONG

  explicit operator bool() const { return code != PELU_ERR_NONE; }
  // Records why in the error record and returns -1; `longest` is the
  // longest line's length in chars.
  int report(std::size_t longest) const;
};

// Fields joined by single commas after a literal prefix, in a zeroed buffer
// of Capacity chars, so at most Capacity - 1 chars of text. Once a piece
// does not fit the text is refused and stays as it was.
template <std::size_t Capacity>
class FieldText {
 public:
  explicit FieldText(const char *prefix) { append(prefix); }

  // Appends "," unless this is the first field, then the field itself.
  // Returns where the field's copy starts, or nullptr when refused.
  const char *append_field(const char *field) {
    if (has_field_ && !append(",")) return nullptr;
    has_field_ = true;
    return append(field);
  }

  void refuse(int code, int number = 0) {
    if (!refusal_) refusal_ = Refusal{code, number};
  }
  bool refused() const { return static_cast<bool>(refusal_); }
  // -1, with the reason recorded.
  int report_refusal() const { return refusal_.report(Capacity - 1); }
  const char *c_str() const { return text_; }

 private:
  const char *append(const char *piece) {
    if (refused()) return nullptr;
    if (piece == nullptr) {
      refuse(PELU_ERR_BAD_ARGUMENT);
      return nullptr;
    }
    const std::size_t room = Capacity - 1 - length_;
    if (strnlen(piece, room + 1) > room) {
      refuse(PELU_ERR_LINE_TOO_LONG);
      return nullptr;
    }
    char *start = text_ + length_;
    length_ = copy_text(start, piece) - text_;
    return start;
  }

  char text_[Capacity] = {};
  std::size_t length_ = 0;  // a length, not a pointer, so copies stay sound
  Refusal refusal_;
  bool has_field_ = false;
};

// A line ended by CR LF and sent with sendcommand: up to 299 chars, numbers
// through IntToStr (at most 9 chars each), string fields copied unchanged
// except that a CR or LF in one refuses the line: it would end the line
// early and turn the rest of the caller's text into a command of its own.
class CommandLine {
 public:
  explicit CommandLine(const char *prefix) : line_(prefix) {}
  CommandLine &number(int value);
  CommandLine &text(const char *field);
  bool refused() const { return line_.refused(); }
  int report_refusal() const { return line_.report_refusal(); }
  // -1 without sending anything when refused, else sendcommand's result.
  int send() const;

 private:
  FieldText<300> line_;
};

// Sends text byte by byte and then one CR: -1 at the first failed send.
int send_cr_line(const char *text);

// A short line ended by a lone CR and sent byte by byte; numbers through
// itoa. Capacity is the size of the line's array, its NUL included.
template <std::size_t Capacity>
class ShortLine {
 public:
  explicit ShortLine(const char *prefix) : line_(prefix) {}

  ShortLine &number(int value) {
    char digits[12];  // the longest int, "-2147483648", and its NUL
    int_to_text(value, digits);
    line_.append_field(digits);
    return *this;
  }

  bool refused() const { return line_.refused(); }
  int report_refusal() const { return line_.report_refusal(); }

  // -1 without sending anything when refused; -1 at the first failed byte.
  int send() const {
    return refused() ? report_refusal() : send_cr_line(line_.c_str());
  }

 private:
  FieldText<Capacity> line_;
};

}  // namespace pelu

#endif  // PELU_COMMAND_TEXT_H
