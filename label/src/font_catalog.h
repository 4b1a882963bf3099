// The installed fonts with outlines that fontconfig offers, and the scripts
// each one covers.
#ifndef PELU_LABEL_FONT_CATALOG_H
#define PELU_LABEL_FONT_CATALOG_H

#include <cstddef>
#include <string>
#include <vector>

namespace pelu::label {

struct CatalogFont {
  std::string family;
  std::string style;
  std::string file;
  std::string scripts;  // space-separated names of font_script_name
};

// Sorted by family, style and file; throws std::runtime_error when
// fontconfig cannot start.
std::vector<CatalogFont> font_catalog();

// The scripts told apart, by index; nullptr beyond the last.
const char *font_script_name(std::size_t index);

}  // namespace pelu::label

#endif
