// pelu-emu: a label printer on TCP that renders every label it receives to
// a PNG file, with a JSON report beside it.
#include <csignal>
#include <filesystem>
#include <iostream>

#include "label_output.h"
#include "options.h"
#include "printer.h"
#include "server.h"
#include "stop_signals.h"

int main(int argc, char **argv) {
  using namespace pelu::emu;
  StopSignals stop;  // first, before any thread
  CommandLine command_line = parse_options(argc, argv);
  if (!command_line.options) return command_line.exit_status;
  const Options &options = *command_line.options;
  std::error_code made;
  std::filesystem::create_directories(options.out, made);
  if (made) {
    std::cerr << "pelu-emu: cannot create " << options.out << ": "
              << made.message() << '\n';
    return 1;
  }
  // Standard output may be a pipe whose reader went away.
  std::signal(SIGPIPE, SIG_IGN);
  LabelOutput output(options.out);
  if (output.renderer().font().path().empty())
    std::cerr << "pelu-emu: warning: no monospaced TrueType font found, text "
                 "will not be drawn\n";
  Printer printer(
      options.config, [&](Label &label) { output.take(label); },
      [](const std::string &warning) {
        std::cerr << "pelu-emu: warning: " << warning << '\n';
      });
  return serve(options, printer, stop);
}
