// The emulator from raw bytes: the stream parser, the command readers, the
// label model, the renderer, the PNG and the JSON report, as a client
// connection would drive them. The first byte chooses how the rest is cut
// into the pieces that arrive from the socket (1 to 64 bytes, or all at
// once), so lines and payloads split anywhere.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pelu_emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] < 64 ? 1 + data[0] : size;
  std::span<const std::uint8_t> stream(data + 1, size - 1);

  pelu::emu::Emulator printer;
  while (!stream.empty()) {
    const std::size_t taken = stream.size() < piece ? stream.size() : piece;
    (void)printer.feed(stream.first(taken));
    stream = stream.subspan(taken);
  }
  (void)printer.end_of_stream();
  return 0;
}
