// The emulator from raw bytes: the stream parser, the command readers, the
// label model, the renderer and the JSON report, as a client connection
// would drive them. The first byte chooses how the rest is cut into the
// pieces that arrive from the socket (1 to 64 bytes, or all at once), so
// lines and payloads split anywhere.
#include <cstddef>
#include <cstdint>
#include <span>

#include "json_report.h"
#include "printer.h"
#include "render.h"

namespace {

pelu::emu::Renderer &renderer() {
  // Finding the monospaced face through fontconfig is slow; do it once.
  static pelu::emu::Renderer shared;
  return shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] < 64 ? 1 + data[0] : size;
  std::span<const std::uint8_t> stream(data + 1, size - 1);

  pelu::emu::Printer printer(pelu::emu::Config{}, [](pelu::emu::Label &label) {
    pelu::emu::Canvas canvas = renderer().render(label);
    (void)canvas;
    (void)pelu::emu::json_report(label, "label.png");
  });
  while (!stream.empty()) {
    const std::size_t taken = stream.size() < piece ? stream.size() : piece;
    (void)printer.feed(stream.first(taken));
    stream = stream.subspan(taken);
  }
  printer.end_of_stream();
  return 0;
}
