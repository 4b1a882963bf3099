#include "preview.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>

#include "emit.h"
#include "failure.h"
#include "json_report.h"
#include "pelu.h"
#include "png_writer.h"
#include "printer.h"
#include "render.h"

namespace pelu::cli {
namespace {

class MemoryFile {
 public:
  MemoryFile() : descriptor_(memfd_create("pelu-preview", MFD_CLOEXEC)) {
    if (descriptor_ < 0)
      throw PrinterError(std::string("cannot make a memory file: ") +
                         std::strerror(errno));
  }
  ~MemoryFile() { close(descriptor_); }
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  int descriptor() const { return descriptor_; }
  std::string contents() const {
    std::string bytes;
    char chunk[65536];
    ssize_t count;
    lseek(descriptor_, 0, SEEK_SET);
    while ((count = read(descriptor_, chunk, sizeof chunk)) > 0)
      bytes.append(chunk, static_cast<size_t>(count));
    return bytes;
  }

 private:
  int descriptor_;
};

// The stream exactly as the printer would get it, through the library.
std::string command_stream(Label label) {
  label.copies = 1;
  MemoryFile stream;
  pelu_set_descriptor(stream.descriptor());
  int previous_route = nowConn;
  nowConn = PELU_CONN_FD;
  bool sent = send_label(label);
  nowConn = previous_route;
  pelu_set_descriptor(-1);
  if (!sent) throw PrinterError("cannot build the label's command stream");
  return stream.contents();
}

}  // namespace

PreviewResult write_preview(const Label &label,
                            const std::filesystem::path &output) {
  std::string stream = command_stream(label);
  emu::Config config;
  config.dpi = label.dpi;
  config.width_mm = label.width_mm();
  config.length_mm = label.length_mm();
  emu::Renderer renderer;
  std::optional<PreviewResult> result;
  std::string error;
  emu::Printer printer(config, [&](emu::Label &rendered) {
    if (result) return;
    emu::Canvas canvas = renderer.render(rendered);
    std::vector<std::uint8_t> png;
    if (!emu::encode_png(canvas, label.dpi, png, error)) return;
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(png.data()),
              static_cast<std::streamsize>(png.size()));
    if (!out.flush()) {
      error = "cannot write '" + output.string() + "': " + std::strerror(errno);
      return;
    }
    result =
        PreviewResult{emu::json_report(rendered, output.filename().string())};
  });
  printer.feed(std::span(reinterpret_cast<const std::uint8_t *>(stream.data()),
                         stream.size()));
  printer.end_of_stream();
  if (!result)
    throw PrinterError(error.empty() ? "the renderer made no label" : error);
  return *result;
}

}  // namespace pelu::cli
