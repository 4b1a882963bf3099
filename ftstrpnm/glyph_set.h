// The font face of one text-out call and its glyph table: 256 slots, found
// by byte value for narrow text and by position for wide text.
#ifndef PELU_FTSTRPNM_GLYPH_SET_H
#define PELU_FTSTRPNM_GLYPH_SET_H

#include <cstdint>
#include <cwchar>

#include "pelu_tt.h"
#include "text_call.h"

namespace pelu {

inline constexpr int kGlyphSlots = 256;

// Narrow text: one byte per character. The byte value is the slot, so a
// character that occurs several times shares one glyph.
struct NarrowText {
  const char *chars;
  int length;

  std::int32_t code(int position) const {
    return static_cast<unsigned char>(chars[position]);
  }
  int slot(int position) const { return code(position); }
};

// Wide text: 4-byte character units. A code may lie far above 255, so every
// position has a slot of its own; such a text fits only up to kGlyphSlots
// characters.
struct WideText {
  const wchar_t *chars;
  int length;

  std::int32_t code(int position) const { return chars[position]; }
  int slot(int position) const { return position; }
};

// The glyph in a slot of the call's table; null when the slot (or the
// table) holds none.
inline TT_Glyph glyph_in_slot(const TextCall &call, int slot) {
  return call.glyphs != nullptr ? call.glyphs[slot] : nullptr;
}

// Opens the call's face in its engine and sizes its instance to the call's
// point sizes at its `dpi`. 0 on success; -1 with nothing of the face left
// open and the reason recorded.
int Init_Face(TextCall &call, const char *font_path);
// Releases the call's instance and closes its face.
void Done_Face(TextCall &call);

// Allocate a fresh table for the call and create and load a glyph for
// every character. When the table cannot be had, the call has none.
void Load_Glyphs(TextCall &call, const char *text, int length);
void wLoad_Glyphs(TextCall &call, const wchar_t *text, int length);
// Releases every glyph and the table; harmless without a table.
void Done_Glyphs(TextCall &call);

}  // namespace pelu

#endif
