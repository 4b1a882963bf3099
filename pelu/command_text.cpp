// The exported text routines and the CR LF / CR line senders.
#include "pelu.h"

#include "command_text.h"

#include <charconv>
#include <cstring>

namespace {

// The text of the numbers that strtemp can hold: 9 chars and the NUL.
constexpr std::size_t kMaxNumberText = sizeof strtemp - 1;

bool holdsLineBreak(const char *text) {
  return std::strpbrk(text, "\r\n") != nullptr;
}

}  // namespace

void itoa(int value, char *buffer, int /*radix: always decimal*/) {
  // The longest text, "-2147483648", takes 11 chars; the NUL the 12th.
  *std::to_chars(buffer, buffer + 11, value).ptr = '\0';
}

char *IntToStr(int value) {
  char digits[12];
  itoa(value, digits, 10);
  // A number too long for strtemp leaves it empty rather than writing past
  // its end or holding a cut, wrong number.
  if (std::strlen(digits) > kMaxNumberText) {
    strtemp[0] = '\0';
  } else {
    std::strcpy(strtemp, digits);
  }
  return strtemp;
}

char *my_strcpy(char *destination, const char *source) {
  while ((*destination = *source++) != '\0') ++destination;
  return destination;
}

namespace pelu {

CommandLine &CommandLine::number(int value) {
  const char *digits = IntToStr(value);
  // IntToStr leaves strtemp empty only for a number that does not fit it.
  if (*digits == '\0') {
    line_.refuse();
  } else {
    line_.appendField(digits);
  }
  return *this;
}

CommandLine &CommandLine::text(const char *field) {
  const char *copy = line_.appendField(field);
  if (copy != nullptr && holdsLineBreak(copy)) line_.refuse();
  return *this;
}

int CommandLine::send() const {
  return refused() ? -1 : sendcommand(line_.c_str());
}

int sendCrLine(const char *text) {
  if (prnstr(text) == -1) return -1;
  return dprint('\r');
}

}  // namespace pelu
