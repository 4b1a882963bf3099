/*
 * Turns the engine's schema text into JSON, parsed afresh on each call, and reads from it the
 * ordered key names of the label or of one element type.
 */
#include "design_schema.h"

#include <algorithm>
#include <string>

#include "pelu_label.h"

namespace pelu::cli {

nlohmann::json design_schema() {
  const char *text = pelu_label_schema();
  if (text == nullptr) throw std::bad_alloc();
  return nlohmann::json::parse(text);
}

std::vector<std::string> documented_keys(std::string_view type) {
  nlohmann::json schema = design_schema();
  const nlohmann::json *keys = nullptr;
  if (type.empty()) {
    keys = &schema["label"];
  } else {
    auto found = schema["elements"].find(std::string(type));
    if (found == schema["elements"].end()) return {};
    keys = &*found;
  }
  std::vector<std::string> names;
  // An element's list starts with its type, ahead of the keys the table gives for that type.
  if (!type.empty()) names.push_back("type");
  // A key listed once per symbology it serves is placed where it comes
  // first.
  for (const nlohmann::json &key : *keys) {
    std::string name = key["key"];
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
  return names;
}

}  // namespace pelu::cli
