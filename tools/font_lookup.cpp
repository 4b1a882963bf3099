/*
 * Resolves a font request, either a path or a fontconfig pattern, to the path of a file that
 * FreeType confirms has TrueType outlines. A request shaped like a path is sought on disk and the
 * rest go to fontconfig; both results then pass the same outline check. Success is remembered for
 * the life of the process. Failure is an empty return value with the reason left in the caller's
 * `problem`.
 */
#include "font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <map>
#include <memory>

namespace pelu::cli {
namespace {

struct PatternDestroy {
  void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDestroy>;

bool looks_like_path(const std::string &name) {
  return name.find('/') != std::string::npos || name.ends_with(".ttf") ||
         name.ends_with(".otf") || name.ends_with(".ttc");
}

struct ConfigDestroy {
  void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};

// A configuration of our own, loaded at the first lookup and released at
// exit, so nothing of fontconfig's outlives the program.
FcConfig *font_configuration() {
  static std::unique_ptr<FcConfig, ConfigDestroy> configuration(
      FcInitLoadConfigAndFonts());
  return configuration.get();
}

std::string fontconfig_match(const std::string &name, std::string &problem) {
  FcConfig *configuration = font_configuration();
  if (configuration == nullptr) {
    problem = "fontconfig cannot start, give a font file path";
    return {};
  }
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8 *>(name.c_str())));
  if (!pattern) {
    problem = "\"" + name + "\" is no fontconfig font name";
    return {};
  }
  // These two steer the match but do not filter it, since FcFontMatch returns the nearest font it
  // has; find_font therefore checks the outlines of the result as well.
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddString(pattern.get(), FC_FONTFORMAT,
                     reinterpret_cast<const FcChar8 *>("TrueType"));
  FcConfigSubstitute(configuration, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(configuration, pattern.get(), &result));
  FcChar8 *file = nullptr;
  if (!match ||
      FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
    problem = "no installed font matches \"" + name + "\"";
    return {};
  }
  // `file` points into `match`, so the copy into the returned string has to be made before the
  // pattern is destroyed.
  return reinterpret_cast<const char *>(file);
}

struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The library's engine reads TrueType outlines ('glyf'), not CFF.
bool has_truetype_outlines(const std::string &path, std::string &problem) {
  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) {
    problem = "FreeType cannot start";
    return false;
  }
  std::unique_ptr<FT_LibraryRec_, LibraryDone> library(raw_library);
  FT_Face raw_face = nullptr;
  if (FT_New_Face(library.get(), path.c_str(), 0, &raw_face) != 0) {
    problem = "font file '" + path + "' cannot be opened as a font";
    return false;
  }
  // Declared after the library so that it is destroyed first; FT_Done_FreeType also frees faces
  // still open, and a later FT_Done_Face would touch freed memory.
  std::unique_ptr<FT_FaceRec_, FaceDone> face(raw_face);
  FT_ULong length = 0;
  // With a null buffer and a zero length FreeType only reports the table's size. The test for
  // 'glyf' is needed because an OpenType font with CFF outlines is SFNT as well.
  if (!FT_IS_SFNT(face.get()) ||
      FT_Load_Sfnt_Table(face.get(), TTAG_glyf, 0, nullptr, &length) != 0) {
    problem =
        "font file '" + path + "' has no TrueType outlines; give a .ttf font";
    return false;
  }
  return true;
}

}  // namespace

std::string find_font(const std::string &name,
                      const std::filesystem::path &directory,
                      std::string &problem) {
  // A batch names the same few fonts on every row.
  static std::map<std::string, std::string> found;
  // The directory belongs to the key because one relative name can mean different files for labels
  // from different places.
  std::string key = directory.string() + '\n' + name;
  if (auto known = found.find(key); known != found.end()) return known->second;
  std::string path;
  if (looks_like_path(name)) {
    std::filesystem::path candidate = name;
    // A relative path missing under `directory` stays as given and is then tried from the working
    // directory.
    if (candidate.is_relative() &&
        std::filesystem::exists(directory / candidate))
      candidate = directory / candidate;
    std::error_code error;
    if (!std::filesystem::is_regular_file(candidate, error)) {
      problem = "font file '" + name + "' does not exist";
      return {};
    }
    path = candidate.string();
  } else {
    path = fontconfig_match(name, problem);
    if (path.empty()) return {};
  }
  if (!has_truetype_outlines(path, problem)) return {};
  found[key] = path;
  return path;
}

}  // namespace pelu::cli
