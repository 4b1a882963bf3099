// {{NAME}} fields in label text, filled from --set and CSV columns.
#ifndef PELU_TOOL_FIELDS_H
#define PELU_TOOL_FIELDS_H

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace pelu::cli {

// Replaces every {{NAME}} in the document's strings; throws UsageError
// naming the field and where it is when no value was given.
void fill_fields(nlohmann::json &document,
                 const std::map<std::string, std::string> &values,
                 const std::string &source_name);

// A key as one token of a JSON pointer: "~" and "/" escaped.
std::string pointer_token(const std::string &key);

}  // namespace pelu::cli

#endif
