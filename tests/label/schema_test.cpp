// pelu_label_schema against the reader it describes: every range's ends
// are taken and one past them refused at the key's pointer with that
// range, every choice is taken, a key listed only for some values of
// another is refused for the rest, and every key the reader knows is in
// the table, so the table and the reader stay one rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "engine_handles.h"
#include "pelu_label.h"

namespace {

using nlohmann::json;

const json &schema() {
  static const json parsed = json::parse(pelu_label_schema());
  return parsed;
}

// One valid element of each type, to which a key at a time is added.
const std::map<std::string, json> &bases() {
  static const std::map<std::string, json> elements = {
      {"line", {{"type", "line"}, {"x", 10}, {"y", 10}, {"length", 100}}},
      {"box",
       {{"type", "box"},
        {"x", 10},
        {"y", 10},
        {"width", 200},
        {"height", 200}}},
      {"text", {{"type", "text"}, {"x", 10}, {"y", 10}, {"text", "A"}}},
      {"ttf", {{"type", "ttf"}, {"x", 10}, {"y", 10}, {"text", "A"}}},
      {"textbox",
       {{"type", "textbox"},
        {"x", 10},
        {"y", 10},
        {"width", 400},
        {"height", 200},
        {"text", "A"}}},
      {"barcode",
       {{"type", "barcode"}, {"x", 10}, {"y", 10}, {"data", "12345678"}}},
      {"qr", {{"type", "qr"}, {"x", 10}, {"y", 10}, {"data", "A"}}},
      {"image",
       {{"type", "image"},
        {"x", 10},
        {"y", 10},
        {"file", PELU_LABEL_EXAMPLES "/logo.png"}}},
      {"ellipse",
       {{"type", "ellipse"},
        {"x", 10},
        {"y", 10},
        {"width", 200},
        {"height", 100}}},
      {"circle", {{"type", "circle"}, {"x", 10}, {"y", 10}, {"diameter", 100}}},
      {"code",
       {{"type", "code"},
        {"x", 10},
        {"y", 10},
        {"symbology", "datamatrix"},
        {"data", "12345"}}},
  };
  return elements;
}

// Data each code symbology takes, for keys of that symbology alone.
std::string code_data(const std::string &symbology) {
  bool gs1 =
      symbology.rfind("gs1-", 0) == 0 || symbology.rfind("databar", 0) == 0;
  return gs1 ? "(01)09501101530003" : "12345";
}

// "" when the element is added to a fresh label, else the message.
std::string refusal(const json &element) {
  std::unique_ptr<pelu_label, LabelFree> label(pelu_label_new(203, 800, 1600));
  if (pelu_label_add_element(label.get(), element.dump().c_str()) ==
      PELU_LABEL_OK)
    return "";
  return pelu_label_error_message();
}

// The same for the top level of a label file.
std::string file_refusal(const json &document) {
  std::string text = document.dump();
  std::unique_ptr<pelu_label, LabelFree> label(
      pelu_label_read_string(text.data(), text.size(), "probe.json", nullptr));
  if (label && pelu_label_check(label.get()) == PELU_LABEL_OK) return "";
  return pelu_label_error_message();
}

std::string trimmed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// How the reader states a key's range.
std::string range_text(const json &key) {
  if (key["kind"] == "int")
    return "must be a whole number from " + key["min"].dump() + " to " +
           key["max"].dump();
  return "must lie between " + trimmed(key["min"]) + " and " +
         trimmed(key["max"]);
}

// A place to try keys: an element type, or the top level ("").
struct Place {
  std::string type;

  const json &keys() const {
    return type.empty() ? schema()["label"] : schema()["elements"][type];
  }
  std::string pointer(const std::string &key) const {
    return (type.empty() ? "/" : "/elements/0/") + key + ": ";
  }
  json base() const {
    return type.empty() ? json{{"elements", json::array()}} : bases().at(type);
  }
  // The base with the key's condition met.
  json base_for(const json &key) const {
    json object = base();
    if (!key.contains("when")) return object;
    for (const auto &[other, values] : key["when"].items()) {
      object[other] = values[0];
      if (other == "symbology") object["data"] = code_data(values[0]);
    }
    return object;
  }
  std::string tried(const json &object) const {
    return type.empty() ? file_refusal(object) : refusal(object);
  }
  std::string with(const json &key, const json &value) const {
    json object = base_for(key);
    object[key["key"].get<std::string>()] = value;
    return tried(object);
  }
};

std::vector<Place> places() {
  std::vector<Place> all = {{""}};
  for (const auto &[type, keys] : schema()["elements"].items())
    all.push_back({type});
  return all;
}

std::string where(const Place &place, const json &key) {
  return (place.type.empty() ? "label" : place.type) + " key " + key.dump();
}

TEST(Schema, RangesAreTheReadersOwn) {
  for (const Place &place : places()) {
    for (const json &key : place.keys()) {
      if (key["kind"] != "int" && key["kind"] != "number") continue;
      SCOPED_TRACE(where(place, key));
      std::string name = key["key"], range = range_text(key);
      double step = key["kind"] == "int" ? 1 : 0.25;
      double low = key["min"], high = key["max"];
      for (double end : {low, high})
        EXPECT_EQ(place.with(key, end).find(place.pointer(name) + range),
                  std::string::npos)
            << end << ": " << place.with(key, end);
      for (double beyond : {low - step, high + step})
        EXPECT_NE(place.with(key, beyond).find(place.pointer(name) + range),
                  std::string::npos)
            << beyond << ": " << place.with(key, beyond);
    }
  }
}

TEST(Schema, EveryChoiceIsTakenAndNoOther) {
  for (const Place &place : places()) {
    for (const json &key : place.keys()) {
      SCOPED_TRACE(where(place, key));
      std::string name = key["key"];
      std::vector<json> taken, refused = {"no such choice"};
      if (key["kind"] == "choice")
        taken = key["choices"].get<std::vector<json>>();
      if (key["kind"] == "bool") taken = {true, false};
      if (taken.empty()) continue;
      for (const json &value : taken) {
        // Other data a choice may want is refused at the data's pointer.
        std::string message = place.with(key, value);
        EXPECT_EQ(message.find(place.pointer(name) + "must"), std::string::npos)
            << value << ": " << message;
        EXPECT_EQ(message.find(place.pointer(name) + "is not"),
                  std::string::npos)
            << value << ": " << message;
      }
      for (const json &value : refused)
        EXPECT_NE(place.with(key, value).find(place.pointer(name)),
                  std::string::npos)
            << value << ": " << place.with(key, value);
    }
  }
}

// A value each kind of key takes, to show the key is known.
json some_value(const Place &place, const json &key) {
  if (key.contains("example")) return key["example"];
  if (key.contains("default")) return key["default"];
  if (key["kind"] == "int" || key["kind"] == "number") return key["min"];
  if (key["kind"] == "choice") return key["choices"][0];
  if (key["kind"] == "object") return json::object();
  if (key["kind"] == "list") return json::array();
  return place.type == "qr" ? json("4142") : json("A");
}

std::set<std::string> names_in(const json &keys) {
  std::set<std::string> names = {"type"};
  for (const json &key : keys) {
    names.insert(key["key"].get<std::string>());
    if (key.value("mm", false))
      names.insert(key["key"].get<std::string>() + "_mm");
  }
  return names;
}

TEST(Schema, TheReaderKnowsEveryKeyListed) {
  for (const Place &place : places()) {
    for (const json &key : place.keys()) {
      SCOPED_TRACE(where(place, key));
      std::string name = key["key"];
      std::string unknown = place.pointer(name) + "is not a known key here";
      EXPECT_EQ(place.with(key, some_value(place, key)).find(unknown),
                std::string::npos);
      if (!key.value("mm", false)) continue;
      json object = place.base_for(key);
      object.erase(name);
      object[name + "_mm"] = 2;
      EXPECT_EQ(place.tried(object).find(place.pointer(name + "_mm") +
                                         "is not a known key here"),
                std::string::npos)
          << place.tried(object);
    }
  }
}

// Keys of other types, and one of none, are refused where they are not
// listed: the reader knows no key the table leaves out.
TEST(Schema, KeysNotListedAreRefused) {
  std::set<std::string> every = {"nonesuch"};
  for (const Place &place : places()) {
    std::set<std::string> names = names_in(place.keys());
    every.insert(names.begin(), names.end());
  }
  for (const Place &place : places()) {
    std::set<std::string> listed = names_in(place.keys());
    if (place.type.empty()) listed.erase("type");
    for (const std::string &name : every) {
      if (listed.contains(name)) continue;
      SCOPED_TRACE((place.type.empty() ? "label" : place.type) + " " + name);
      json object = place.base();
      object[name] = 1;
      EXPECT_NE(place.tried(object).find(place.pointer(name) +
                                         "is not a known key here"),
                std::string::npos)
          << place.tried(object);
    }
  }
}

// The values of `other` for which some entry of the key `name` is
// listed; none when one entry is listed for all.
std::optional<std::vector<json>> listed_for(const Place &place,
                                            const std::string &name,
                                            const std::string &other) {
  std::vector<json> values;
  for (const json &key : place.keys()) {
    if (key["key"] != name) continue;
    if (!key.contains("when") || !key["when"].contains(other))
      return std::nullopt;
    for (const json &value : key["when"][other]) values.push_back(value);
  }
  return values;
}

std::vector<json> values_of(const Place &place, const std::string &name) {
  for (const json &key : place.keys()) {
    if (key["key"] != name) continue;
    if (key["kind"] == "bool") return {true, false};
    return key["choices"].get<std::vector<json>>();
  }
  return {};
}

// A key listed for some values of another is refused at its pointer for
// a value that is none of them.
TEST(Schema, ConditionalKeysAreRefusedOtherwise) {
  for (const Place &place : places()) {
    for (const json &key : place.keys()) {
      if (!key.contains("when")) continue;
      SCOPED_TRACE(where(place, key));
      std::string name = key["key"];
      for (const auto &[other, ignored] : key["when"].items()) {
        auto listed = listed_for(place, name, other);
        if (!listed) continue;
        for (const json &value : values_of(place, other)) {
          if (std::find(listed->begin(), listed->end(), value) != listed->end())
            continue;
          json object = place.base();
          object[other] = value;
          if (other == "symbology") object["data"] = code_data(value);
          object[name] = some_value(place, key);
          EXPECT_NE(place.tried(object).find(place.pointer(name)),
                    std::string::npos)
              << other << " " << value << ": " << place.tried(object);
        }
      }
    }
  }
}

// The reader's list of types is the table's.
TEST(Schema, TheTypesAreTheReadersOwn) {
  std::string message = refusal({{"type", "nonesuch"}, {"x", 1}, {"y", 1}});
  std::string listed = message.substr(message.find("is not one of ") + 14);
  std::set<std::string> reader_types;
  std::istringstream names(listed);
  for (std::string name; std::getline(names, name, ',');)
    reader_types.insert(name.substr(name.find_first_not_of(' ')));
  std::set<std::string> table_types;
  for (const auto &[type, keys] : schema()["elements"].items())
    table_types.insert(type);
  EXPECT_EQ(reader_types, table_types);
  for (const auto &[type, base] : bases()) EXPECT_EQ(refusal(base), "") << type;
}

}  // namespace
