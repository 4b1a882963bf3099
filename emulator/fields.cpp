/*
 * Cuts a command line into comma-separated views, turns such text into strict integers, and
 * escapes raw bytes for messages. The functions keep no state and report bad numbers through an
 * empty optional.
 */
#include "fields.h"

#include <charconv>
#include <cstdio>

namespace pelu::emu {

std::vector<std::string_view> split_fields(std::string_view text,
                                           std::size_t max_fields) {
  std::vector<std::string_view> fields;
  // One place is kept for the remainder: "a,b,c" with a limit of 2 gives "a" and "b,c". Empty text
  // gives one empty field.
  while (fields.size() + 1 < max_fields) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  fields.push_back(text);
  return fields;
}

std::optional<int> parse_int(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  int value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects values that overflow, and trailing characters as in "12x".
  if (error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

std::string printable(std::string_view line) {
  constexpr std::size_t kShown = 60;
  std::string shown;
  for (std::size_t i = 0; i < line.size() && i < kShown; ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    // A backslash is escaped too, so it can't be mistaken for the start of an escape.
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  if (line.size() > kShown) shown += "...";
  return shown;
}

}  // namespace pelu::emu
