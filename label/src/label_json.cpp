#include "label_json.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "errors.h"
#include "fields.h"
#include "quote.h"

namespace pelu::label {
namespace {

using nlohmann::json;

// Far beyond every range of the label format, yet exact as a double.
constexpr double kLargestKeptNumber = 1e15;

bool is_number_character(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' ||
         c == 'e' || c == 'E';
}

bool too_large(const std::string &token) {
  double value = std::strtod(token.c_str(), nullptr);
  return !std::isfinite(value) || std::fabs(value) > kLargestKeptNumber;
}

// Copies `text` with every number too large for any key turned into a
// string of its digits; nlohmann would abort the parse on 1e309 and
// round 99999999999999999999999 to a double.
std::string with_large_numbers_as_text(const std::string &text) {
  std::string result;
  result.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      result += c;
      if (c == '\\' && i + 1 < text.size()) {
        result += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (!(c == '-' || (c >= '0' && c <= '9'))) {
      result += c;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_number_character(text[end])) ++end;
    std::string token = text.substr(i, end - i);
    result += too_large(token) ? "\"" + token + "\"" : token;
    i = end - 1;
  }
  return result;
}

// nlohmann's message without its prefix and without the last token read,
// which may be a megabyte of the file; what is left is plain ASCII.
std::string parse_problem(const json::exception &error) {
  std::string reason = error.what();
  auto start = reason.find("parse error");
  if (start != std::string::npos) reason.erase(0, start);
  auto token = reason.find("; last read:");
  if (token != std::string::npos) reason.erase(token);
  return reason.substr(0, 200);
}

// Follows the parse to know where it is: refuses nesting beyond the bound
// before the parser goes deeper, and a key given twice in one object.
class StructureCheck {
 public:
  explicit StructureCheck(const std::string &name) : name_(name) {}

  bool operator()(int, json::parse_event_t event, json &parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        enter(event == json::parse_event_t::array_start);
        break;
      case json::parse_event_t::key:
        key(parsed.get_ref<const std::string &>());
        break;
      case json::parse_event_t::value:
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames_.pop_back();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool array = false;
    long index = -1;  // of the element being read, in an array
    std::string key;  // being read, in an object
    std::unordered_set<std::string> keys;
  };

  void enter(bool array) {
    if (frames_.size() >= kMaxNesting)
      throw InputError(name_ + ": nested more than " +
                       std::to_string(kMaxNesting) + " levels deep");
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    frames_.push_back(Frame{array, -1, {}, {}});
  }

  void key(const std::string &key) {
    Frame &object = frames_.back();
    if (!object.keys.insert(key).second)
      throw InputError(name_ + ": " + pointer_of_innermost() +
                       ": duplicate key " + in_quotes(key));
    object.key = key;
  }

  std::string pointer_of_innermost() const {
    std::string pointer;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame &frame = frames_[i];
      pointer += "/" + (frame.array ? std::to_string(frame.index)
                                    : pointer_token(frame.key));
    }
    return pointer.empty() ? "/" : pointer;
  }

  const std::string &name_;
  std::vector<Frame> frames_;
};

}  // namespace

bool looks_like_number(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_number_character(c)) return false;
  }
  return true;
}

json parse_label_json(const std::string &text, const std::string &name) {
  std::string prepared = with_large_numbers_as_text(text);
  try {
    return json::parse(prepared, StructureCheck(name));
  } catch (const json::exception &error) {
    std::string problem = parse_problem(error);
    // Positions are told in the file as written.
    if (prepared.size() != text.size()) {
      try {
        json original_document = json::parse(text);
      } catch (const json::parse_error &original) {
        problem = parse_problem(original);
      } catch (const json::exception &) {
      }
    }
    throw InputError(name + ": not valid JSON: " + problem);
  }
}

}  // namespace pelu::label
