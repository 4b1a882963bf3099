// GS1 element strings, "(01)09506000134352(17)201231(10)ABC": split into
// AIs and values, and their mod-10 check digits checked, before zint checks
// the rest against its table of AIs. zint only warns of a wrong check digit
// and cannot see one in the digits a DataBar of one GTIN is given.
#ifndef PELU_LABEL_GS1_H
#define PELU_LABEL_GS1_H

#include <string>
#include <string_view>
#include <vector>

namespace pelu::label {

// The GS1 mod-10 check digit of the digits before it (EAN, UPC, GTIN, SSCC):
// weights 3 and 1 from the right.
char gs1_check_digit(std::string_view digits);

struct Gs1Field {
  std::string ai;     // "01"
  std::string value;  // "09506000134352"
};

// The fields of `data`, or empty with `problem` set when it is no element
// string of parenthesised AIs each followed by its value.
std::vector<Gs1Field> gs1_fields(const std::string &data, std::string &problem);

// Empty when every check digit in the fields is right; else, for the
// first wrong one, "AI (01): check digit is 2, not 3".
std::string gs1_check_digit_problem(const std::vector<Gs1Field> &fields);

}  // namespace pelu::label

#endif
