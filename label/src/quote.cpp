/*
 * Turns arbitrary bytes into short printable text for messages. The text is walked one UTF-8
 * sequence at a time: each is copied as it stands, replaced by an escape, or, when malformed,
 * shown byte by byte in hex.
 */
#include "quote.h"

#include <cstdio>

namespace pelu::label {
namespace {

std::string hex_escape(const char *format, unsigned value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// The length of the UTF-8 sequence starting `text`, with its code point;
// 0 when the bytes are no well-formed sequence.
std::size_t utf8_sequence(std::string_view text, char32_t &code_point) {
  auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  // Reads the first byte unchecked, so `text` must not be empty; the loop in escaped() sees to
  // that.
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xe  ? 3
                       : (lead >> 3) == 0x1e ? 4
                                             : 0;
  if (length == 0 || length > text.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1f for two bytes, 0x0f for three, 0x07 for four.
  code_point = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3f);
  }
  // The least code point that needs each length, so overlong forms such as C0 80 are refused.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kShortest[length] || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff))
    return 0;
  return length;
}

std::string escape_code_point(char32_t code_point) {
  switch (code_point) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\\':
      return "\\\\";
    case '"':
      return "\\\"";
    default:
      break;
  }
  if (code_point < 0x20 || code_point == 0x7f)
    return hex_escape("\\x%02x", static_cast<unsigned>(code_point));
  if ((code_point >= 0x80 && code_point < 0xa0) || code_point == 0x2028 ||
      code_point == 0x2029 || code_point == 0xfeff)
    return hex_escape("\\u%04x", static_cast<unsigned>(code_point));
  // Empty means the character is shown as it is.
  return {};
}

}  // namespace

std::string escaped(std::string_view text, std::size_t limit) {
  std::string result;
  std::size_t characters = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    // Tested only while text remains, so a text of exactly `limit` characters gets no ellipsis. An
    // escape counts as one character, however long it is written.
    if (characters == limit) return result + "…";
    char32_t code_point = 0;
    std::size_t length = utf8_sequence(text.substr(offset), code_point);
    if (length == 0) {
      result += hex_escape("\\x%02x", static_cast<unsigned char>(text[offset]));
      // Step over just the bad byte, so that decoding resumes at the very next one.
      length = 1;
    } else if (std::string escape = escape_code_point(code_point);
               !escape.empty()) {
      result += escape;
    } else {
      result.append(text.substr(offset, length));
    }
    offset += length;
    ++characters;
  }
  return result;
}

std::string in_quotes(std::string_view text) {
  return "\"" + escaped(text, kQuotedCharacters) + "\"";
}

}  // namespace pelu::label
