/*
 * Replaces {{NAME}} fields in the string values of a parsed JSON document, in place. The walk in
 * fill carries a JSON pointer down through objects and arrays, so that an error can say where it
 * arose. A string holding "{{" goes to filled, which asks field_at whether the braces form a
 * field. Braces that do not are kept as text, while an overlong name or a field without a value
 * throws InputError; strings filled before the throw stay changed.
 */
#include "fields.h"

#include "errors.h"
#include "quote.h"

namespace pelu::label {
namespace {

bool starts_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool continues_name(char c) {
  return starts_name(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// A field {{ NAME }} starting at `open` (the first brace): the name and
// the end of the field, or an empty name when the braces hold no field and
// stay as they are.
struct Field {
  std::string name;
  std::size_t end = 0;
};

// `open` must be the index of a "{{" in the text. In "a{{ x }}b" it is 1: the name is found at 4,
// the closing braces at 6, and the end is 8.
Field field_at(const std::string &text, std::size_t open,
               const std::string &where) {
  std::size_t at = open + 2;
  while (at < text.size() && is_space(text[at])) ++at;
  if (at == text.size() || !starts_name(text[at])) return {};
  std::size_t name_start = at;
  while (at < text.size() && continues_name(text[at])) {
    // Tested before the step, so 64 characters pass and a 65th throws, even if no closing braces
    // follow.
    if (at - name_start == kMaxFieldName)
      throw InputError(where + ": a field name is longer than " +
                       std::to_string(kMaxFieldName) + " characters");
    ++at;
  }
  std::size_t name_end = at;
  while (at < text.size() && is_space(text[at])) ++at;
  // At the end of the text this compares an empty piece, which differs from "}}", so an unclosed
  // field stays as text.
  if (text.compare(at, 2, "}}") != 0) return {};
  return {text.substr(name_start, name_end - name_start), at + 2};
}

std::string filled(const std::string &text,
                   const std::map<std::string, std::string> &values,
                   const std::string &where) {
  std::string result;
  // Everything in `text` before this index is already in `result`. Zero later means that nothing
  // was replaced, as a field ends at 5 or beyond.
  std::size_t copied = 0;
  // The search runs over the original text, so a "{{" inside an inserted value is not filled in
  // turn. It advances by one brace: in "{{{A}}" the try at 0 fails and the one at 1 finds A, which
  // keeps the first brace.
  for (std::size_t open = text.find("{{"); open != std::string::npos;
       open = text.find("{{", open + 1)) {
    if (open < copied) continue;
    Field field = field_at(text, open, where);
    if (field.name.empty()) continue;
    auto value = values.find(field.name);
    if (value == values.end())
      throw InputError(where + ": field {{" + field.name +
                       "}} has no value; give --set " + field.name +
                       "=VALUE or a CSV column " + field.name);
    result.append(text, copied, open - copied);
    result += value->second;
    copied = field.end;
  }
  if (copied == 0) return text;
  result.append(text, copied, std::string::npos);
  return result;
}

void fill(nlohmann::json &node, const std::string &pointer,
          const std::map<std::string, std::string> &values,
          const std::string &source_name) {
  if (node.is_string()) {
    const std::string &text = node.get_ref<const std::string &>();
    // Most strings of a label hold no field.
    if (text.find("{{") == std::string::npos) return;
    // The new string is complete before the assignment destroys the one `text` refers to; `text`
    // must not be used after it.
    node = filled(text, values,
                  source_name + ": " + (pointer.empty() ? "/" : pointer));
    return;
  }
  if (!node.is_structured()) return;
  // An array gives its indexes as keys, so pointers read like /a/0/b. The pointer is empty at the
  // root alone, so a nested "description" is filled.
  for (auto &item : node.items()) {
    // Free text, the sample values themselves and what makes the changing
    // values are never filled.
    if (pointer.empty() &&
        (item.key() == "description" || item.key() == "samples" ||
         item.key() == "counters" || item.key() == "dates"))
      continue;
    fill(item.value(), pointer + "/" + pointer_token(item.key()), values,
         source_name);
  }
}

}  // namespace

bool is_field_name(const std::string &name) {
  if (name.empty() || name.size() > kMaxFieldName || !starts_name(name[0]))
    return false;
  for (char c : name) {
    if (!continues_name(c)) return false;
  }
  return true;
}

std::string pointer_token(const std::string &key) {
  std::string token;
  // A UTF-8 character takes at most 4 bytes, so the cut limits the work on a huge key. One pass
  // keeps the "~" of an escape from being escaped again: "a/b~c" becomes "a~1b~0c".
  for (char c : key.substr(0, 4 * kQuotedCharacters)) {
    if (c == '~')
      token += "~0";
    else if (c == '/')
      token += "~1";
    else
      token += c;
  }
  return escaped(token, kQuotedCharacters);
}

void fill_fields(nlohmann::json &document,
                 const std::map<std::string, std::string> &values,
                 const std::string &source_name) {
  fill(document, "", values, source_name);
}

}  // namespace pelu::label
