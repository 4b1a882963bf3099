// Command-line options of pelu-emu.
#ifndef PELU_EMULATOR_OPTIONS_H
#define PELU_EMULATOR_OPTIONS_H

#include <optional>
#include <string>

#include "printer.h"

namespace pelu::emu {

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "9100";
  bool once = false;
  std::string out = ".";
  std::string port_file;  // where to write the bound port, if anywhere
  Config config;
};

extern const char kUsage[];

// Nothing, with the reason in `error`, for options it cannot use; `help`
// is set for --help.
std::optional<Options> parse_options(int argc, char **argv, bool &help,
                                     std::string &error);

}  // namespace pelu::emu

#endif
