// Caps that keep the emulator's memory bounded whatever a client sends.
#ifndef PELU_EMULATOR_CAPS_H
#define PELU_EMULATOR_CAPS_H

#include <cstddef>

namespace pelu::emu {

// Largest canvas in dots: 24 x 48 inches at 200 dpi, 8 x 16 at 600 dpi.
inline constexpr int kMaxCanvasWidth = 4800;
inline constexpr int kMaxCanvasHeight = 9600;
inline constexpr int kMaxDpi = 1200;

// A command line longer than this is skipped (its bytes are consumed).
inline constexpr std::size_t kMaxLineLength = 4096;
// Graphic rows kept per "Q" element; the rest of its bytes are consumed.
inline constexpr std::size_t kMaxGraphicBytes =
    std::size_t{kMaxCanvasWidth / 8} * kMaxCanvasHeight;
// QR data kept per "W" element; larger data cannot fit any QR symbol.
inline constexpr std::size_t kMaxQrData = 8192;
// Elements per label, the bytes they may hold together, and warnings kept
// per label.
inline constexpr std::size_t kMaxElements = 20000;
inline constexpr std::size_t kMaxLabelBytes = std::size_t{64} << 20;
// Codes (QR and barcodes) per label, and the dots of the images of codes
// and text drawn for one label: together they bound the time a label takes.
inline constexpr std::size_t kMaxCodes = 1000;
inline constexpr long long kMaxDrawnDots =
    4LL * kMaxCanvasWidth * kMaxCanvasHeight;
inline constexpr std::size_t kMaxWarnings = 200;

// Field ranges; values outside are clipped and a warning names the line.
inline constexpr int kMaxCoordinate = 100000;
inline constexpr int kMaxQrModule = 64;
inline constexpr int kMaxBarWidth = 64;
inline constexpr int kMaxTextMultiplier = 10;
inline constexpr int kMaxTextDots = 1000;

}  // namespace pelu::emu

#endif
