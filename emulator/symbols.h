// QR codes and linear barcodes, encoded with libzint and drawn dot-exact into
// an unturned image of their own.
#ifndef PELU_EMULATOR_SYMBOLS_H
#define PELU_EMULATOR_SYMBOLS_H

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas.h"
#include "label.h"
#include "qr_mask.h"

namespace pelu::emu {

struct Symbology {
  std::string_view code;  // the first field of "B"
  std::string_view name;
  int zint_id;
  bool two_widths;  // narrow and wide elements (else modules of narrow dots)
  std::size_t min_length = 0, max_length = 0;  // data length, 0: any
  // For the digit-only symbologies with a check digit: the encoder that
  // takes data of max_length as ending in its check digit, verified.
  int zint_id_with_check = 0;
};

// The symbologies "B" understands.
std::span<const Symbology> symbologies();
const Symbology *find_symbology(std::string_view code);

// The QR code's modules, the mask as the code asks or, for any other value
// than 0 to 7, the one of least penalty; or nothing with the reason.
std::optional<QrMatrix> qr_matrix(const QrCode &qr, std::string &error);

// The QR code's modules, module x module dots each, without quiet zone; or
// nothing with the reason in `error`.
std::optional<Canvas> draw_qr(const QrCode &qr, std::string &error);

// The barcode's bars, `height` dots high, without quiet zones; `text` gets
// the human-readable text the encoder made (check digits included).
std::optional<Canvas> draw_bars(const Barcode &barcode, std::string &text,
                                std::string &error);

}  // namespace pelu::emu

#endif
