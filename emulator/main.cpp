// pelu-emu: a label printer on TCP that renders every label it receives to
// a PNG file, with a JSON report beside it.
#include <csignal>
#include <filesystem>
#include <iostream>

#include "label_files.h"
#include "options.h"
#include "printer.h"
#include "render.h"
#include "server.h"

int main(int argc, char **argv) {
  using namespace pelu::emu;
  bool help = false;
  std::string error;
  std::optional<Options> options = parse_options(argc, argv, help, error);
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  if (!options) {
    std::cerr << "pelu-emu: " << error << '\n' << kUsage;
    return 2;
  }
  std::error_code made;
  std::filesystem::create_directories(options->out, made);
  if (made) {
    std::cerr << "pelu-emu: cannot create " << options->out << ": "
              << made.message() << '\n';
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);
  Renderer renderer;
  if (renderer.font().path().empty())
    std::cerr << "pelu-emu: warning: no monospaced TrueType font found, text "
                 "will not be drawn\n";
  LabelFiles files(options->out);
  Printer printer(
      options->config,
      [&](Label &label) {
        std::string write_error;
        auto path = files.write(label, renderer, write_error);
        if (path.empty()) {
          std::cerr << "pelu-emu: " << write_error << '\n';
        } else {
          std::cout << path.string() << std::endl;
        }
      },
      [](const std::string &warning) {
        std::cerr << "pelu-emu: warning: " << warning << '\n';
      });
  return serve(*options, printer);
}
