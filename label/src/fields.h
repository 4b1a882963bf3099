// {{NAME}} fields in label text, filled from --set and CSV columns.
#ifndef PELU_LABEL_FIELDS_H
#define PELU_LABEL_FIELDS_H

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace pelu::label {

inline constexpr std::size_t kMaxFieldName = 64;

// Replaces every {{NAME}} in the document's strings; throws InputError
// naming the field and where it is when no value was given.
void fill_fields(nlohmann::json &document,
                 const std::map<std::string, std::string> &values,
                 const std::string &source_name);

// True for a name a field may have: a letter or "_", then letters,
// digits, "_", "." and "-", at most kMaxFieldName characters.
bool is_field_name(const std::string &name);

// A key as one token of a JSON pointer: "~" and "/" escaped, and cut and
// escaped for messages as a quoted value is.
std::string pointer_token(const std::string &key);

}  // namespace pelu::label

#endif
