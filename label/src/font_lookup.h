// TrueType fonts by path or by fontconfig name ("DejaVu Sans:bold").
#ifndef PELU_LABEL_FONT_LOOKUP_H
#define PELU_LABEL_FONT_LOOKUP_H

#include <filesystem>
#include <optional>
#include <string>

typedef struct _FcConfig FcConfig;

namespace pelu::label {

// fontconfig's configuration of the engine's own; nullptr when fontconfig
// cannot start.
FcConfig *font_configuration();

// The font file's path, checked to hold TrueType outlines (the only kind
// the library's engine draws); empty with the reason otherwise. A name
// that is no existing file (relative ones tried from `directory` first) is
// looked up with fontconfig.
std::string find_font(const std::string &name,
                      const std::filesystem::path &directory,
                      std::string &problem);

// False, with what is missing ("has no glyph for U+05D0"), when the font
// file lacks characters of `text`.
bool font_has_glyphs(const std::string &path, const std::wstring &text,
                     std::string &problem);

// A font file and the face within it, as fontconfig lists them.
struct FontFace {
  std::string path;
  int index = 0;
};

// The first font of fontconfig's fallback list for the font file `path`
// (fonts of its family, weight and slant first) that holds `character`;
// none when no installed font does.
std::optional<FontFace> fallback_font(const std::string &path,
                                      char32_t character);

}  // namespace pelu::label

#endif
