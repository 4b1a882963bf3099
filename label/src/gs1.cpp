/*
 * Splits text such as "(01)09506000134352" into pairs of AI and value, and checks the mod-10 digit
 * that ends some of the values. gs1_fields looks at form alone: parentheses, 2 to 4 digits for the
 * AI and a value that is not empty. Its result is the input of gs1_check_digit_problem, which
 * recomputes the last digit for the AIs in kCheckedAis and passes over the others.
 */
#include "gs1.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pelu::label {
namespace {

// The AIs whose value is a fixed number of digits ending in a GS1 mod-10
// check digit: SSCC, GTINs, GLNs and the service relation numbers.
struct CheckedAi {
  const char *ai;
  // The length of the whole value, check digit included.
  std::size_t digits;
};

constexpr CheckedAi kCheckedAis[] = {
    {"00", 18},  {"01", 14},   {"02", 14},   {"410", 13}, {"411", 13},
    {"412", 13}, {"413", 13},  {"414", 13},  {"415", 13}, {"416", 13},
    {"417", 13}, {"8017", 18}, {"8018", 18},
};

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Takes the digits without the check digit; other characters would spoil the sum. Weights 3 and 1
// alternate from the right: 0950600013435 sums to 78, which gives 2.
char gs1_check_digit(std::string_view digits) {
  int sum = 0;
  int weight = 3;
  for (auto c = digits.rbegin(); c != digits.rend(); ++c) {
    sum += (*c - '0') * weight;
    weight = 4 - weight;
  }
  // The outer remainder turns 10 into 0 when the sum is a multiple of ten.
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::vector<Gs1Field> gs1_fields(const std::string &data,
                                 std::string &problem) {
  std::vector<Gs1Field> fields;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t close = data.find(')', at);
    // After the first field `at` always stands on a '(', so only a missing ')' can fail there;
    // this is why the message depends on `fields`.
    if (data[at] != '(' || close == std::string::npos) {
      problem = fields.empty() ? "must start with an AI in parentheses, as in "
                                 "(01)09506000134352"
                               : "has a '(' with no ')' after it";
      return {};
    }
    std::string ai = data.substr(at + 1, close - at - 1);
    if (ai.size() < 2 || ai.size() > 4 || !all_digits(ai)) {
      problem = "(" + ai + ") is no AI: give 2 to 4 digits in parentheses";
      return {};
    }
    // A value runs to the next '(' or to the end of the data, so it cannot contain '(' itself. As
    // `next` lies beyond `close`, each round moves forward.
    std::size_t next = std::min(data.find('(', close), data.size());
    std::string value = data.substr(close + 1, next - close - 1);
    if (value.empty()) {
      problem = "AI (" + ai + ") has no value";
      return {};
    }
    fields.push_back({ai, value});
    at = next;
  }
  if (fields.empty()) problem = "is empty";
  return fields;
}

// Reports the first wrong check digit only; an empty string means that none was found.
std::string gs1_check_digit_problem(const std::vector<Gs1Field> &fields) {
  for (const Gs1Field &field : fields) {
    for (const CheckedAi &checked : kCheckedAis) {
      // A value of another length or with other characters is zint's to
      // refuse, with its own message.
      if (field.ai != checked.ai || field.value.size() != checked.digits ||
          !all_digits(field.value))
        continue;
      std::string_view value = field.value;
      char wanted = gs1_check_digit(value.substr(0, value.size() - 1));
      if (value.back() != wanted)
        return "AI (" + field.ai + "): check digit is " +
               std::string(1, wanted) + ", not " + std::string(1, value.back());
    }
  }
  return {};
}

}  // namespace pelu::label
