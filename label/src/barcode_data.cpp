/*
 * Keeps one table pairing each symbology with the rule its data must meet, and answers lookups by
 * name or index from it. Data is checked for length, then characters, then the check digit where
 * the longest form carries one. The table is constant and static, so the pointers handed out stay
 * valid and also serve as identity: a rule is found again by the address of its Symbology.
 */
#include "barcode_data.h"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "gs1.h"
#include "quote.h"

namespace pelu::label {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kCode39 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ -.$/+%";
constexpr std::string_view kCodabarBody = "0123456789-$:/.+";
constexpr std::string_view kCodabarEnds = "ABCD";

// The data a symbology takes: characters of `allowed` (printable ASCII
// when empty), `shortest` to `longest` of them; GS1 codes carry a check
// digit when they have `longest` digits.
struct Rule {
  std::string_view allowed;
  std::size_t shortest, longest;
  bool check_digit;
};

struct Entry {
  Symbology symbology;
  Rule rule;
};

const Entry kEntries[] = {
    {{"code128", "E", "1 to 80 printable ASCII characters"},
     {{}, 1, 80, false}},
    {{"code39", "3", "digits, capitals, space and -.$/+%"},
     {kCode39, 1, 60, false}},
    {{"code93", "9", "digits, capitals, space and -.$/+%"},
     {kCode39, 1, 60, false}},
    {{"ean13", "13", "12 or 13 digits"}, {kDigits, 12, 13, true}},
    {{"ean8", "8", "7 or 8 digits"}, {kDigits, 7, 8, true}},
    {{"upca", "UA", "11 or 12 digits"}, {kDigits, 11, 12, true}},
    {{"itf", "2", "digits"}, {kDigits, 1, 60, false}},
    {{"codabar", "K", "start A-D, digits and -$:/.+, stop A-D"},
     {kCodabarBody, 3, 62, false}},
};

bool allowed(std::string_view characters, char c) {
  // Bytes from 0x80 up fail whether char is signed (then negative) or unsigned (then above 0x7e).
  if (characters.empty()) return c >= 0x20 && c <= 0x7e;
  return characters.find(c) != std::string_view::npos;
}

bool fits(const Entry &entry, const std::string &data) {
  const Rule &rule = entry.rule;
  // Each `shortest` is at least 1, so empty data ends here and front() and back() below have a
  // character to read.
  if (data.size() < rule.shortest || data.size() > rule.longest) return false;
  std::string_view body = data;
  // Codabar is told apart by its character set. Its start and stop letters are checked apart from
  // the body, so "A12B" leaves "12" and a letter in the middle fails.
  if (rule.allowed == kCodabarBody) {
    if (!allowed(kCodabarEnds, data.front()) ||
        !allowed(kCodabarEnds, data.back()))
      return false;
    body = body.substr(1, body.size() - 2);
  }
  for (char c : body) {
    if (!allowed(rule.allowed, c)) return false;
  }
  return true;
}

}  // namespace

const Symbology *find_symbology(const std::string &name) {
  for (const Entry &entry : kEntries) {
    if (name == entry.symbology.name) return &entry.symbology;
  }
  return nullptr;
}

std::string symbology_names() {
  std::string names;
  for (const Entry &entry : kEntries) {
    if (!names.empty()) names += ", ";
    names += entry.symbology.name;
  }
  return names;
}

const Symbology *symbology_at(std::size_t index) {
  return index < std::size(kEntries) ? &kEntries[index].symbology : nullptr;
}

bool symbology_lengths(std::size_t index, std::size_t &shortest,
                       std::size_t &longest, bool &check_digit) {
  if (index >= std::size(kEntries)) return false;
  const Rule &rule = kEntries[index].rule;
  shortest = rule.shortest;
  longest = rule.longest;
  check_digit = rule.check_digit;
  return true;
}

std::string barcode_problem(const Symbology &symbology,
                            const std::string &data) {
  const Entry *entry = nullptr;
  for (const Entry &known : kEntries) {
    // The match is by address, so the reference must come from find_symbology or symbology_at; a
    // copy of an entry matches nothing.
    if (&known.symbology == &symbology) entry = &known;
  }
  if (!fits(*entry, data))
    return in_quotes(data) + " does not fit " + symbology.name + ": " +
           symbology.what;
  // Data without its check digit passes here: 12 digits fit ean13 as they are, while the last of
  // 13 is compared with the digit computed from the first 12.
  if (!entry->rule.check_digit || data.size() != entry->rule.longest) return {};
  char expected =
      gs1_check_digit(std::string_view(data).substr(0, data.size() - 1));
  if (data.back() == expected) return {};
  return in_quotes(data) + ": wrong check digit for " + symbology.name +
         ", the last digit should be " + expected;
}

}  // namespace pelu::label
