// What the machine offers a label: its fonts, its USB printers and the
// print servers' printers.
#ifndef PELU_TOOL_LISTINGS_H
#define PELU_TOOL_LISTINGS_H

#include <optional>
#include <string>
#include <vector>

namespace pelu::cli {

struct FontsOptions {
  bool json = false;
  std::optional<std::string> script;  // one of pelu_label_font_script_name
  std::optional<std::string> family;  // a part of the family, any case
};

int run_fonts(const FontsOptions &options);

// The USB printers present, with the URI that prints on each.
int run_devices(bool json);

struct PrintersOptions {
  bool json = false;
  std::vector<std::string> ipp;  // IPP printers to ask, besides CUPS's queues
};

// The local CUPS server's queues and the IPP printers asked for, with the
// URI that prints on each.
int run_printers(const PrintersOptions &options);

// The script names, for the help.
std::string font_script_names();

}  // namespace pelu::cli

#endif
