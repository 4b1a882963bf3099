// How big a QR code of some bytes comes out, for stacking quick forms and
// for refusing data no QR code holds.
#ifndef PELU_LABEL_QR_SIZE_H
#define PELU_LABEL_QR_SIZE_H

#include <cstddef>

namespace pelu::label {

// The smallest version (1 to 40) that holds `bytes` in byte mode at
// `level` (L, M, Q, H); 0 when none does.
int qr_version(std::size_t bytes, char level);
// The bytes `version` holds at `level`; 0 for no such version or level.
std::size_t qr_capacity(int version, char level);
// Modules along one side of a version.
inline int qr_modules(int version) {
  return 17 + 4 * version;
}

}  // namespace pelu::label

#endif
