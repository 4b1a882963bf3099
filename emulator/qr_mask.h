// The mask of a QR code chosen by the penalty rules of ISO/IEC 18004
// (7.8.3): the encoder is asked for one fixed mask, which is cheap, and the
// symbol is then re-masked here with the mask of least penalty, scored on
// whole bit rows instead of module by module.
#ifndef PELU_EMULATOR_QR_MASK_H
#define PELU_EMULATOR_QR_MASK_H

#include <cstdint>
#include <vector>

namespace pelu::emu {

// A QR symbol's modules, row by row, 1 for dark; no quiet zone.
struct QrMatrix {
  int size = 0;  // modules per side, 21 to 177
  std::vector<std::uint8_t> dark;

  std::uint8_t &at(int row, int column) {
    return dark[std::size_t(row) * std::size_t(size) + std::size_t(column)];
  }
  std::uint8_t at(int row, int column) const {
    return dark[std::size_t(row) * std::size_t(size) + std::size_t(column)];
  }
};

// The penalty score N1 + N2 + N3 + N4 of a finished symbol; the area
// outside it counts as light, as the quiet zone is.
long qr_penalty(const QrMatrix &symbol);

// Changes the symbol's mask from `from` to `to` (0 to 7): the data modules
// are XORed with both patterns and the format information is rewritten
// for the error correction level `ecc` (L, M, Q or H).
void qr_remask(QrMatrix &symbol, char ecc, int from, int to);

// Re-masks the symbol, made with mask `current`, with the mask of least
// penalty (the lowest number among equals); returns that mask.
int qr_choose_mask(QrMatrix &symbol, char ecc, int current);

}  // namespace pelu::emu

#endif
