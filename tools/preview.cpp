#include "preview.h"

#include <sys/mman.h>
#include <unistd.h>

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

void write_file(const std::filesystem::path &output, std::string_view bytes) {
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
