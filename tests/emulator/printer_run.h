// Runs a byte stream through an emulated printer, as one connection, and
// keeps what came out.
#ifndef PELU_TESTS_EMULATOR_PRINTER_RUN_H
#define PELU_TESTS_EMULATOR_PRINTER_RUN_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "canvas.h"
#include "label.h"
#include "printer.h"
#include "render.h"

namespace pelu::test {

struct PrinterRun {
  std::vector<emu::Label> labels;  // as drawn, drawing warnings included
  std::vector<emu::Canvas> canvases;
  std::vector<std::string> warnings;
  std::string replies;

  bool warned(std::string_view part) const {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string &w) {
                         return w.find(part) != std::string::npos;
                       });
  }
};

// Feeds `bytes` in pieces of `chunk` bytes, then ends the stream; every
// label is drawn as it is finished, as the program does.
inline PrinterRun run_printer(std::string_view bytes,
                              std::size_t chunk = SIZE_MAX,
                              const emu::Config &config = {}) {
  PrinterRun run;
  emu::Renderer renderer;
  emu::Printer printer(
      config,
      [&](emu::Label &label) {
        run.canvases.push_back(renderer.render(label));
        run.labels.push_back(label);
      },
      [&](const std::string &warning) { run.warnings.push_back(warning); });
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::string_view piece = bytes.substr(at, chunk);
    run.replies += printer.feed(
        {reinterpret_cast<const std::uint8_t *>(piece.data()), piece.size()});
  }
  printer.end_of_stream();
  return run;
}

}  // namespace pelu::test

#endif
