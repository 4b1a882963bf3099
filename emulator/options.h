// Command-line options of pelu-emu, read with CLI11.
#ifndef PELU_EMULATOR_OPTIONS_H
#define PELU_EMULATOR_OPTIONS_H

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "pelu_emulator.h"

namespace pelu::emu {

// Long enough next to the library's three quiet seconds of reading that a
// slow client is never cut off, short enough that a forgotten one frees
// the printer within a minute.
inline constexpr int kDefaultIdleTimeout = 60;

struct Options {
  std::string host = "127.0.0.1";
  std::string port = "9100";
  bool once = false;
  std::string out = ".";
  std::string port_file;  // where to write the bound port, if anywhere
  std::string http_host;  // the live view's address; empty: no live view
  std::string http_port;
  int idle_timeout = kDefaultIdleTimeout;  // seconds; 0: never
  Config config;
};

// Declares every option of pelu-emu on `app`, each writing into `options`;
// a new option is one more line here.
void add_options(CLI::App &app, Options &options);

struct CommandLine {
  std::optional<Options> options;  // nothing: exit with exit_status
  int exit_status = 0;
};

// Reads the command line; --help and --version print and ask for exit 0, a
// bad or unknown option is said on standard error and asks for exit 2.
CommandLine parse_options(int argc, char **argv);

}  // namespace pelu::emu

#endif
