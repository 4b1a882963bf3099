/*
 * Turns a label into a PNG and a JSON report without a printer. The label is drafted into the
 * printer's command stream, the emulator renders that stream at the label's own resolution and
 * size, and the first rendered label is written to a file or standard output. Only then is the
 * report returned, so a caller that gets one knows the image was written.
 */
#include "preview.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "emit.h"
#include "failure.h"
#include "own_streams.h"
#include "pelu.h"
#include "pelu_emulator.h"
#include "quote.h"

namespace pelu::cli {
namespace {

// The stream exactly as the printer would get it, through the library.
std::string command_stream(Label label) {
  // label is a copy, so the caller's count stays. One copy is enough, since only the first
  // rendered label is used.
  label.copies = 1;
  std::string stream, problem;
  if (!draft_label(label, stream, problem))
    throw UsageError("cannot build the label's command stream: " + problem);
  return stream;
}

void write_file(const std::filesystem::path &output, std::string_view bytes) {
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ofstream does not throw by default; failures to open, write or flush all show up in this one
  // test.
  if (!file.flush())
    throw PrinterError("cannot write '" + escaped(output.string(), 256) +
                       "': " + std::strerror(errno));
}

}  // namespace

PreviewResult write_preview(const Label &label,
                            const std::filesystem::path &output) {
  std::string stream = command_stream(label);
  emu::Config config;
  config.dpi = label.dpi;
  config.width_mm = label.width_mm();
  config.length_mm = label.length_mm();
  std::vector<emu::RenderedLabel> rendered = emu::render_stream(
      std::span(reinterpret_cast<const std::uint8_t *>(stream.data()),
                stream.size()),
      config);
  if (rendered.empty()) throw PrinterError("the renderer made no label");
  const emu::RenderedLabel &first = rendered.front();
  if (first.png.empty()) throw PrinterError(first.error);
  std::string_view png(reinterpret_cast<const char *>(first.png.data()),
                       first.png.size());
  if (output == "-") {
    if (!(out() << png << std::flush))
      throw PrinterError("cannot write the PNG to standard output");
  } else {
    write_file(output, png);
  }
  // The report names the image as written here, not as the printer's
  // numbered file.
  nlohmann::json report = nlohmann::json::parse(first.json);
  report["image"] = output.filename().string();
  return PreviewResult{report.dump(2) + "\n"};
}

}  // namespace pelu::cli
