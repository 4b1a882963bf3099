// The calls that send, every builder and every text-out, for the tests that
// compare gathered sends with plain ones, and how few sends a 16 KiB buffer
// allows for the pieces a plain call sends.
#ifndef PELU_TESTS_GATHER_CASES_H
#define PELU_TESTS_GATHER_CASES_H

#include <cstddef>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "pelu.h"

namespace pelu::test {

struct SendingCall {
  const char *name;
  std::function<int()> call;
};

inline void PrintTo(const SendingCall &row, std::ostream *out) {
  *out << row.name;
}

// An 832 x 1200 label graphic, about one pixel in four set.
inline const std::vector<unsigned char> &label_graphic() {
  static const std::vector<unsigned char> image = [] {
    std::mt19937 random(832);
    std::vector<unsigned char> bytes(104 * 1200);
    for (unsigned char &byte : bytes) {
      byte = static_cast<unsigned char>(random() & random());
    }
    return bytes;
  }();
  return image;
}

inline const char *font() {
  return PELU_DEJAVU_SANS;
}

inline const std::vector<SendingCall> &sending_calls() {
  static const std::vector<SendingCall> calls = {
      {"setup", [] { return setup(100, 10, 3, 0, 3, 0); }},
      {"setup_form_1", [] { return setup(812, 12, 4, 1, 0, 24); }},
      {"InternalFont_TextOut",
       [] {
         return InternalFont_TextOut("A", 10, 20, 1, 1, 0, "0E", "Lot 42");
       }},
      {"DownloadFont_TextOut",
       [] { return DownloadFont_TextOut("F1", 10, 20, 1, 1, 0, "0E", "x"); }},
      {"TrueTypeFont_TextOut",
       [] {
         return TrueTypeFont_TextOut("T", 10, 20, 40, 40, 0, "0E", "T", 0,
                                     "Label");
       }},
      {"InternalFont_TextOut_S",
       [] { return InternalFont_TextOut_S("A", 5, 6, "short"); }},
      {"DownloadFont_TextOut_S",
       [] { return DownloadFont_TextOut_S("F1", 5, 6, "short"); }},
      {"TrueTypeFont_TextOut_S",
       [] { return TrueTypeFont_TextOut_S("T", 5, 6, "short"); }},
      {"Bar", [] { return Bar("1", 10, 20, 2, 6, 80, 0, 1, "12345"); }},
      {"Bar_S", [] { return Bar_S("E30", 10, 20, "123456789012"); }},
      {"Bar_QRcode",
       [] {
         return Bar_QRcode(10, 20, 5, 2, "M", 8, 5, 11, 0, "hello world");
       }},
      {"Bar_QRcode_S", [] { return Bar_QRcode_S(10, 20, 3, "abc"); }},
      {"DrawHorLine", [] { return DrawHorLine(10, 20, 100, 3); }},
      {"DrawVerLine", [] { return DrawVerLine(10, 20, 100, 3); }},
      {"Qprint_label",
       [] { return Qprint(0, 0, label_graphic().data(), 832, 1200); }},
      {"elprint_label",
       [] { return elprint(0, 0, label_graphic().data(), 832, 1200); }},
      {"Qprint_wide_rows",  // rows longer than the buffer go on their own
       [] { return Qprint(0, 0, label_graphic().data(), 8 * 20000, 3); }},
      {"sendcommand", [] { return sendcommand("^L"); }},
      {"prnstr", [] { return prnstr("^P1\r"); }},
      {"sendbuf", [] { return sendbuf("E\r\n", 3); }},
      {"dprint", [] { return dprint('E'); }},
      {"ecTextOut", [] { return ecTextOut(10, 20, 48, font(), "Lot 4711"); }},
      {"ecTextOutR_90",
       [] { return ecTextOutR(10, 20, 48, font(), "Lot 4711", 40, 90); }},
      {"ecTextOutR_180",
       [] { return ecTextOutR(10, 20, 48, font(), "Lot 4711", 40, 180); }},
      {"ecTextOutR_270",
       [] { return ecTextOutR(10, 20, 48, font(), "Lot 4711", 40, 270); }},
      {"ecTextOutW",
       [] { return ecTextOutW(10, 20, 48, font(), L"Wide \x20ac"); }},
      {"ecTextOutRW",
       [] { return ecTextOutRW(10, 20, 48, font(), L"Wide \x20ac", 30, 90); }},
      {"Render_TTF",
       [] { return Render_TTF(10, 20, 30, "Render", font(), 30, 0); }},
      {"wRender_TTF",
       [] { return wRender_TTF(10, 20, 30, L"Render", font(), 30, 270); }},
      // Refused before anything is sent.
      {"setup_refused", [] { return setup(1234567890, 10, 3, 0, 3, 0); }},
      {"text_with_line_break_refused",
       [] {
         return InternalFont_TextOut("A", 10, 20, 1, 1, 0, "0E", "two\nlines");
       }},
      {"ecTextOut_no_font",
       [] { return ecTextOut(10, 20, 48, "no-such-font.ttf", "x"); }},
  };
  return calls;
}

// The fewest sends of a buffer of PELU_GATHER_BYTES that keep each plain
// piece whole and in order; an empty piece or one larger than the buffer
// goes on its own.
inline std::size_t fewest_sends(const std::vector<std::string> &pieces) {
  std::size_t sends = 0;
  std::size_t used = 0;
  for (const std::string &piece : pieces) {
    if (piece.empty() || piece.size() > PELU_GATHER_BYTES) {
      sends += (used > 0 ? 1 : 0) + 1;
      used = 0;
      continue;
    }
    if (used + piece.size() > PELU_GATHER_BYTES) {
      ++sends;
      used = 0;
    }
    used += piece.size();
  }
  return sends + (used > 0 ? 1 : 0);
}

inline std::string joined(const std::vector<std::string> &pieces) {
  std::string all;
  for (const std::string &piece : pieces) all += piece;
  return all;
}

}  // namespace pelu::test

#endif
