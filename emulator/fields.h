// Field splitting and number parsing shared by the command readers.
#ifndef PELU_EMULATOR_FIELDS_H
#define PELU_EMULATOR_FIELDS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::emu {

// Splits at commas into at most max_fields fields; the last field keeps any
// further commas (the text or data field that ends a line).
std::vector<std::string_view> split_fields(std::string_view text,
                                           std::size_t max_fields);

// Signed decimal that fits an int: optional '-', at least one digit, nothing
// else.
std::optional<int> parse_int(std::string_view text);

// The line as it may appear in a warning: at most 60 characters, bytes
// outside printable ASCII as \xNN.
std::string printable(std::string_view line);

}  // namespace pelu::emu

#endif
