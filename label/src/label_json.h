// Label files as JSON, read within bounds: nesting depth, duplicate keys
// and numbers no key could take are settled while parsing, before the
// label's own checks.
#ifndef PELU_LABEL_LABEL_JSON_H
#define PELU_LABEL_LABEL_JSON_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace pelu::label {

inline constexpr std::size_t kMaxLabelFileBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxNesting = 64;

// The document in `text`; InputError starting with `name` for bad JSON, a
// duplicate key or nesting deeper than kMaxNesting. Numbers beyond any
// key's range (1e309, 99999999999999999999999) are kept as their text, so
// the key's own check refuses them quoting what was written.
nlohmann::json parse_label_json(const std::string &text,
                                const std::string &name);

// True for text spelled like a JSON number.
bool looks_like_number(const std::string &text);

}  // namespace pelu::label

#endif
