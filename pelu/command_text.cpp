// The exported text routines and the CR LF / CR line senders.
#include "pelu.h"

#include "command_text.h"
#include "error.h"
#include "transport.h"

#include <charconv>
#include <cstring>

namespace {

// The text of the numbers that strtemp can hold: 9 chars and the NUL.
constexpr std::size_t kMaxNumberText = sizeof strtemp - 1;

bool holds_line_break(const char *text) {
  return std::strpbrk(text, "\r\n") != nullptr;
}

}  // namespace

namespace pelu {

void int_to_text(int value, char *buffer) {
  // The longest text, "-2147483648", takes 11 chars; the NUL the 12th.
  *std::to_chars(buffer, buffer + 11, value).ptr = '\0';
}

char *int_to_strtemp(int value) {
  char digits[12];
  int_to_text(value, digits);
  // A number too long for strtemp leaves it empty rather than writing past
  // its end or holding a cut, wrong number.
  if (std::strlen(digits) > kMaxNumberText) {
    strtemp[0] = '\0';
  } else {
    std::strcpy(strtemp, digits);
  }
  return strtemp;
}

char *copy_text(char *destination, const char *source) {
  while ((*destination = *source++) != '\0') ++destination;
  return destination;
}

int Refusal::report(std::size_t longest) const {
  switch (code) {
    case PELU_ERR_LINE_BREAK:
      return fail(code, "text field holds a line break");
    case PELU_ERR_NUMBER_TOO_LONG:
      return fail(code, "number longer than %zu characters: %d", kMaxNumberText,
                  number);
    case PELU_ERR_BAD_ARGUMENT:
      return fail(code, "text field is a null pointer");
    default:
      return fail(PELU_ERR_LINE_TOO_LONG,
                  "command line longer than %zu characters", longest);
  }
}

CommandLine &CommandLine::number(int value) {
  const char *digits = int_to_strtemp(value);
  // IntToStr leaves strtemp empty only for a number that does not fit it.
  if (*digits == '\0') {
    line_.refuse(PELU_ERR_NUMBER_TOO_LONG, value);
  } else {
    line_.append_field(digits);
  }
  return *this;
}

CommandLine &CommandLine::text(const char *field) {
  const char *copy = line_.append_field(field);
  if (copy != nullptr && holds_line_break(copy)) {
    line_.refuse(PELU_ERR_LINE_BREAK);
  }
  return *this;
}

int CommandLine::send() const {
  return refused() ? report_refusal() : send_line(line_.c_str());
}

int send_cr_line(const char *text) {
  if (send_each_byte(text) == -1) return -1;
  return send_byte('\r');
}

}  // namespace pelu

void itoa(int value, char *buffer, int /*radix: always decimal*/) {
  pelu::int_to_text(value, buffer);
}

char *IntToStr(int value) {
  char *text = pelu::int_to_strtemp(value);
  if (*text == '\0') {
    pelu::fail(PELU_ERR_NUMBER_TOO_LONG,
               "number longer than %zu characters: %d", kMaxNumberText, value);
  }
  return text;
}

char *my_strcpy(char *destination, const char *source) {
  return pelu::copy_text(destination, source);
}
