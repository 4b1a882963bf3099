// The symbologies a label may use and the data each takes, check digits
// included, so that no barcode the printer would skip is ever sent.
#ifndef PELU_TOOL_BARCODE_DATA_H
#define PELU_TOOL_BARCODE_DATA_H

#include <string>

namespace pelu::cli {

struct Symbology {
  const char *name;
  const char *printer_code;
  const char *what;  // the data it takes, for messages
};

// nullptr for a name that is none of symbology_names().
const Symbology *find_symbology(const std::string &name);
std::string symbology_names();

// Empty when `data` fits; else what is wrong, quoting the data.
std::string barcode_problem(const Symbology &symbology,
                            const std::string &data);

}  // namespace pelu::cli

#endif
