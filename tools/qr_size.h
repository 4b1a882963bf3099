// How big a QR code of some bytes comes out, for stacking quick forms and
// for refusing data no QR code holds.
#ifndef PELU_TOOL_QR_SIZE_H
#define PELU_TOOL_QR_SIZE_H

#include <cstddef>

namespace pelu::cli {

// The smallest version (1 to 40) that holds `bytes` in byte mode at
// `level` (L, M, Q, H); 0 when none does.
int qr_version(std::size_t bytes, char level);
// Modules along one side of a version.
inline int qr_modules(int version) {
  return 17 + 4 * version;
}

}  // namespace pelu::cli

#endif
