// Values from labels, CSV files and printers as messages show them: short,
// escaped, never raw bytes on the user's terminal.
#ifndef PELU_LABEL_QUOTE_H
#define PELU_LABEL_QUOTE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace pelu::label {

inline constexpr std::size_t kQuotedCharacters = 40;

// At most `limit` characters, control characters, non-printables and bytes
// that are no UTF-8 escaped (\n, \x1b, \u0085), "…" appended when cut.
std::string escaped(std::string_view text, std::size_t limit);

// escaped() in double quotes, cut at kQuotedCharacters.
std::string in_quotes(std::string_view text);

}  // namespace pelu::label

#endif
