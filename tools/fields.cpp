/*
 * Replaces the {{NAME}} fields in a JSON document in place, walking it recursively and rewriting
 * string values but not object keys. The walk carries a JSON pointer to the current node, so an
 * error can say where the field stands.
 */
#include "fields.h"

#include <regex>

#include "failure.h"

namespace pelu::cli {
namespace {

// Spaces inside the braces are allowed. Text such as "{{1x}}", whose name starts with a digit,
// does not match and is left as it is.
const std::regex kField(R"(\{\{\s*([A-Za-z_][A-Za-z0-9_.-]*)\s*\}\})");

std::string filled(const std::string &text,
                   const std::map<std::string, std::string> &values,
                   const std::string &where) {
  // Most strings of a label hold no field; they skip the pattern.
  if (text.find("{{") == std::string::npos) return text;
  std::string result;
  // Marks the end of the text already copied. With A=7, "Lot {{A}}!" is built from "Lot ", "7" and
  // "!". Inserted values are not scanned again, so a value holding "{{B}}" stays literal.
  auto last = text.cbegin();
  for (std::sregex_iterator match(text.begin(), text.end(), kField), end;
       match != end; ++match) {
    std::string name = (*match)[1];
    auto value = values.find(name);
    if (value == values.end())
      throw UsageError(where + ": field {{" + name +
                       "}} has no value; give --set " + name +
                       "=VALUE or a CSV column " + name);
    result.append(last, (*match)[0].first);
    result += value->second;
    last = (*match)[0].second;
  }
  result.append(last, text.cend());
  return result;
}

void fill(nlohmann::json &node, const std::string &pointer,
          const std::map<std::string, std::string> &values,
          const std::string &source_name) {
  if (node.is_string()) {
    node = filled(node.get<std::string>(), values,
                  source_name + ": " + (pointer.empty() ? "/" : pointer));
  } else if (node.is_structured()) {
    // For an array, key() is the index as text, giving pointers such as "/elements/2/text".
    for (auto &item : node.items()) {
      std::string key = item.key();
      std::string token;
      // Escaping one character at a time keeps the '~' of a new "~1" from being escaped again:
      // "a/b" becomes "a~1b".
      for (char c : key)
        token += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
      fill(item.value(), pointer + "/" + token, values, source_name);
    }
  }
}

}  // namespace

std::string pointer_token(const std::string &key) {
  std::string token;
  for (char c : key) {
    if (c == '~')
      token += "~0";
    else if (c == '/')
      token += "~1";
    else
      token += c;
  }
  return token;
}

void fill_fields(nlohmann::json &document,
                 const std::map<std::string, std::string> &values,
                 const std::string &source_name) {
  fill(document, "", values, source_name);
}

}  // namespace pelu::cli
