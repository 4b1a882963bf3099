/*
 * Resolves a font name or path to a file with TrueType outlines, reports characters a font lacks,
 * and finds another font for such a character. Names are matched by fontconfig, while files are
 * opened by FreeType through open_face, and both branches of find_font end in the same outline
 * check. The configuration, open faces, found paths and fallback lists are kept in function
 * statics until exit, so a batch pays for each once. Those caches are shared without a lock, so
 * calls must come from one thread at a time.
 */
#include "font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <strings.h>

#include "quote.h"

namespace pelu::label {
namespace {

struct PatternDestroy {
  void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDestroy>;

// Judged by spelling alone, before the file system is asked: "DejaVu Sans:bold" goes to
// fontconfig, "fonts/a" is a path.
bool looks_like_path(const std::string &name) {
  return name.find('/') != std::string::npos || name.ends_with(".ttf") ||
         name.ends_with(".otf") || name.ends_with(".ttc");
}

struct ConfigDestroy {
  void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};

std::string requested_family(FcPattern *pattern) {
  FcChar8 *family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch)
    return {};
  return reinterpret_cast<const char *>(family);
}

// Names fontconfig maps to a configured family, never to one of that name.
bool is_generic_family(const std::string &family) {
  static const char *const kGeneric[] = {
      "sans-serif", "sans",    "serif",     "monospace", "mono",
      "cursive",    "fantasy", "system-ui", "emoji",     "math"};
  return std::any_of(std::begin(kGeneric), std::end(kGeneric),
                     [&](const char *generic) {
                       return strcasecmp(generic, family.c_str()) == 0;
                     });
}

// fontconfig always matches some font; it is the one asked for only when
// one of its family names (in any language) is the name asked for.
bool has_family(FcPattern *match, const std::string &family) {
  // A font may carry several family names; the index runs until fontconfig has no more.
  FcChar8 *name = nullptr;
  for (int i = 0;
       FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (strcasecmp(reinterpret_cast<const char *>(name), family.c_str()) == 0)
      return true;
  }
  return false;
}

std::string fontconfig_match(const std::string &name, std::string &problem) {
  FcConfig *configuration = font_configuration();
  if (configuration == nullptr) {
    problem = "fontconfig cannot start, give a font file path";
    return {};
  }
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str())));
  if (!pattern) {
    problem = in_quotes(name) + " is no fontconfig font name";
    return {};
  }
  // Read before FcConfigSubstitute, which adds families of its own to the pattern; afterwards the
  // name asked for could not be told from a substitute.
  std::string family = requested_family(pattern.get());
  // These two properties weigh in the match but exclude nothing, so a font of another format can
  // still come back. find_font therefore checks the outlines of the file that was chosen.
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddString(pattern.get(), FC_FONTFORMAT,
                     reinterpret_cast<const FcChar8 *>("TrueType"));
  // FcFontMatch expects a pattern that has been through both substitutions, the configuration's
  // rules first and then the defaults for what is still unset.
  FcConfigSubstitute(configuration, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(configuration, pattern.get(), &result));
  FcChar8 *file = nullptr;
  if (!match ||
      FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    problem = "no installed font matches " + in_quotes(name);
    return {};
  }
  // A name of properties alone, such as ":bold", has no family and accepts whatever matches, as
  // does a generic one such as "serif". For other names a substitute font counts as a failure.
  if (!family.empty() && !is_generic_family(family) &&
      !has_family(match.get(), family)) {
    problem = "no installed font has the family " + in_quotes(family);
    return {};
  }
  // `file` points into `match`; the returned string copies it before the match is freed.
  return reinterpret_cast<const char *>(file);
}

struct FontSetDestroy {
  void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};
using FontSet = std::unique_ptr<FcFontSet, FontSetDestroy>;

// What the font file is (family, weight, slant), for fonts like it.
Pattern file_pattern(const std::string &path) {
  int count = 0;
  // Reads face 0 of the file itself, so the font need not be installed. The result is null when
  // the file cannot be read as a font.
  Pattern query(FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()),
                                0, nullptr, &count));
  if (!query) return nullptr;
  Pattern like(FcPatternCreate());
  for (const char *key : {FC_FAMILY, FC_WEIGHT, FC_SLANT}) {
    // The value still belongs to `query`; FcPatternAdd stores a copy, so `like` can outlive it.
    FcValue value;
    if (FcPatternGet(query.get(), key, 0, &value) == FcResultMatch)
      FcPatternAdd(like.get(), key, value, FcTrue);
  }
  return like;
}

// Every scalable font, those most like the font file first.
FontSet sorted_fonts(const std::string &path) {
  FcConfig *configuration = font_configuration();
  Pattern pattern = file_pattern(path);
  if (configuration == nullptr || !pattern) return nullptr;
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(configuration, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // The FcTrue asks for trimming: fonts that add no characters to those before them are dropped,
  // which shortens the list without losing coverage.
  return FontSet(
      FcFontSort(configuration, pattern.get(), FcTrue, nullptr, &result));
}

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<FT_FaceRec_, FaceDone>;

// One FreeType instance and each font file opened once: a batch asks the
// same few fonts for every row. The faces go before the library.
struct Faces {
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library;
  std::map<std::string, Face> opened;

  // FT_Done_FreeType also discards faces that are still open, so a face released after the library
  // would be freed twice.
  ~Faces() { opened.clear(); }
};

// The face stays owned by the cache and must not be released by the caller. It is face 0 of the
// file, also for a collection. A file that fails to open is not remembered, so the next call tries
// it again and sets the reason anew.
FT_Face open_face(const std::string &path, std::string &problem) {
  static Faces faces;
  if (!faces.library) {
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) {
      problem = "FreeType cannot start";
      return nullptr;
    }
    faces.library.reset(raw_library);
  }
  if (auto known = faces.opened.find(path); known != faces.opened.end())
    return known->second.get();
  FT_Face raw_face = nullptr;
  if (FT_New_Face(faces.library.get(), path.c_str(), 0, &raw_face) != 0) {
    problem =
        "font file '" + escaped(path, 256) + "' cannot be opened as a font";
    return nullptr;
  }
  return faces.opened.emplace(path, Face(raw_face)).first->second.get();
}

// The library's engine reads TrueType outlines ('glyf'), not CFF.
bool has_truetype_outlines(const std::string &path, std::string &problem) {
  FT_Face face = open_face(path, problem);
  if (face == nullptr) return false;
  // With no buffer and a length of 0, FreeType loads nothing and only reports the size of the
  // table, which is enough to learn that 'glyf' exists.
  FT_ULong length = 0;
  if (!FT_IS_SFNT(face) ||
      FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &length) != 0) {
    problem = "font file '" + escaped(path, 256) +
              "' has no TrueType outlines; give a .ttf font";
    return false;
  }
  return true;
}

std::string code_point_name(wchar_t character) {
  // Room for "U+", at most 8 hexadecimal digits and the final zero. Four digits is the least
  // width, not the greatest: 0x5D0 gives U+05D0 and 0x1F600 gives U+1F600.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X",
                static_cast<unsigned>(character));
  return buffer;
}

}  // namespace

// A configuration of our own, loaded at the first lookup and released at
// exit, so nothing of fontconfig's outlives the program.
FcConfig *font_configuration() {
  // Runs once, and a null result is kept too, so a failed start is not tried again. This is not
  // fontconfig's current configuration, so it has to be passed to each call that takes one.
  static std::unique_ptr<FcConfig, ConfigDestroy> configuration(
      FcInitLoadConfigAndFonts());
  return configuration.get();
}

std::string find_font(const std::string &name,
                      const std::filesystem::path &directory,
                      std::string &problem) {
  // A batch names the same few fonts on every row.
  static std::map<std::string, std::string> found;
  // The directory is part of the key because one relative name can mean different files in
  // different directories.
  std::string key = directory.string() + '\n' + name;
  if (auto known = found.find(key); known != found.end()) return known->second;
  std::string path;
  if (looks_like_path(name)) {
    std::filesystem::path candidate = name;
    // A relative path that does not exist under `directory` is left as given and is then looked
    // for from the working directory of the process.
    if (candidate.is_relative() &&
        std::filesystem::exists(directory / candidate))
      candidate = directory / candidate;
    // With an error code, a path that cannot be examined counts as no regular file instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) {
      problem = "font file '" + escaped(name, 256) + "' does not exist";
      return {};
    }
    path = candidate.string();
  } else {
    path = fontconfig_match(name, problem);
    if (path.empty()) return {};
  }
  if (!has_truetype_outlines(path, problem)) return {};
  // Reached on success only; a failed name is looked up again each time, so `problem` is set on
  // each failure.
  found[key] = path;
  return path;
}

bool font_has_glyphs(const std::string &path, const std::wstring &text,
                     std::string &problem) {
  FT_Face face = open_face(path, problem);
  if (face == nullptr) return false;
  constexpr std::size_t kNamedAtMost = 8;
  std::set<wchar_t> seen;
  std::string missing;
  std::size_t named = 0;
  for (wchar_t character : text) {
    // Inserting into the set first means that a repeated character is looked up and named once.
    // Glyph index 0 is FreeType's answer for a character the font does not map.
    if (!seen.insert(character).second ||
        FT_Get_Char_Index(face, static_cast<FT_ULong>(character)) != 0)
      continue;
    // The count is compared before it grows: eight missing characters are named, and a ninth adds
    // the ellipsis and ends the search.
    if (named++ == kNamedAtMost) {
      missing += ", …";
      break;
    }
    missing += (missing.empty() ? "" : ", ") + code_point_name(character);
  }
  if (missing.empty()) return true;
  problem = "has no glyph for " + missing;
  return false;
}

std::optional<FontFace> fallback_font(const std::string &path,
                                      char32_t character) {
  // The configuration first, so that it outlives the lists taken from it.
  if (font_configuration() == nullptr) return std::nullopt;
  // A batch asks for the same few families on every row.
  static std::map<std::string, FontSet> sorted;
  auto known = sorted.find(path);
  // A null list is stored as well, so a file that gave no list is not queried again for its next
  // character.
  if (known == sorted.end())
    known = sorted.emplace(path, sorted_fonts(path)).first;
  const FcFontSet *set = known->second.get();
  if (set == nullptr) return std::nullopt;
  for (int i = 0; i < set->nfont; ++i) {
    FcCharSet *characters = nullptr;
    FcChar8 *file = nullptr;
    int index = 0;
    FcBool scalable = FcFalse;
    // The list is in order of likeness, so the first entry to pass all the tests is the nearest.
    // The file is fetched last, which means it is set whenever the loop gets past this condition.
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &characters) !=
            FcResultMatch ||
        !FcCharSetHasChar(characters, character) ||
        FcPatternGetBool(set->fonts[i], FC_SCALABLE, 0, &scalable) !=
            FcResultMatch ||
        !scalable ||
        FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
      continue;
    // The result is not checked: without an index in the pattern, `index` keeps its 0, the first
    // face.
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    return FontFace{reinterpret_cast<const char *>(file), index};
  }
  return std::nullopt;
}

}  // namespace pelu::label
