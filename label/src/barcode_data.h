// The symbologies a label may use and the data each takes, check digits
// included, so that no barcode the printer would skip is ever sent.
#ifndef PELU_LABEL_BARCODE_DATA_H
#define PELU_LABEL_BARCODE_DATA_H

#include <cstddef>
#include <string>

namespace pelu::label {

struct Symbology {
  const char *name;
  const char *printer_code;
  const char *what;  // the data it takes, for messages
};

// nullptr for a name that is none of symbology_names().
const Symbology *find_symbology(const std::string &name);
std::string symbology_names();

// The table by index, nullptr beyond its end.
const Symbology *symbology_at(std::size_t index);
// The shortest and longest data, and whether the longest ends in a check
// digit; false beyond the table's end.
bool symbology_lengths(std::size_t index, std::size_t &shortest,
                       std::size_t &longest, bool &check_digit);

// Empty when `data` fits; else what is wrong, quoting the data.
std::string barcode_problem(const Symbology &symbology,
                            const std::string &data);

}  // namespace pelu::label

#endif
