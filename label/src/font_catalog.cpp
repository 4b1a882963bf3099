/*
 * Builds a sorted list of the installed outline fonts, each with its family, style, file and
 * covered scripts. font_catalog takes the raw set from listed_fonts, drops entries without a file
 * or an accepted format, tests each character map against sample letters, then sorts and removes
 * duplicates. One table, kScripts, serves both the scripts text and font_script_name, so their
 * names agree. The fontconfig configuration is borrowed from font_lookup and must not be destroyed
 * here, while the pattern, object set and font set made here are freed by their owners.
 */
#include "font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "font_lookup.h"

namespace pelu::label {
namespace {

// A font covers a script when its character map holds every one of a few
// common letters of it. The charset is what the renderer will find or
// miss; the OS/2 range bits are the maker's claim and often set for a
// handful of glyphs, or not at all.
struct Script {
  const char *name;
  const FcChar32 *letters;
  std::size_t count;
};

// Unicode code points: A, Z, a and z here, so a font with capitals alone does not count as
// covering Latin.
constexpr FcChar32 kLatin[] = {0x41, 0x5a, 0x61, 0x7a};
constexpr FcChar32 kGreek[] = {0x391, 0x3a9, 0x3b1, 0x3c9};
constexpr FcChar32 kCyrillic[] = {0x410, 0x42f, 0x430, 0x44f};
constexpr FcChar32 kArmenian[] = {0x531, 0x556, 0x561, 0x586};
constexpr FcChar32 kHebrew[] = {0x5d0, 0x5d1, 0x5e9, 0x5ea};
constexpr FcChar32 kArabic[] = {0x627, 0x628, 0x644, 0x64a};
constexpr FcChar32 kDevanagari[] = {0x905, 0x915, 0x939, 0x93e};
constexpr FcChar32 kBengali[] = {0x985, 0x995, 0x9b9, 0x9be};
constexpr FcChar32 kTamil[] = {0xb85, 0xb95, 0xbb9, 0xbbe};
constexpr FcChar32 kThai[] = {0xe01, 0xe2e, 0xe30, 0xe32};
constexpr FcChar32 kGeorgian[] = {0x10d0, 0x10d1, 0x10ef, 0x10f0};
constexpr FcChar32 kEthiopic[] = {0x1200, 0x1208, 0x1260, 0x12a0};
constexpr FcChar32 kHiragana[] = {0x3042, 0x304b, 0x3093, 0x3092};
constexpr FcChar32 kKatakana[] = {0x30a2, 0x30ab, 0x30f3, 0x30f2};
constexpr FcChar32 kHan[] = {0x4e00, 0x4e2d, 0x6587, 0x5b57};
constexpr FcChar32 kHangul[] = {0xac00, 0xb098, 0xd55c, 0xd7a3};

// The order is visible outside: it sets the index that font_script_name takes and the order of
// names in CatalogFont::scripts. Names are joined with spaces there, so a name must not contain
// one.
constexpr Script kScripts[] = {
    {"latin", kLatin, std::size(kLatin)},
    {"greek", kGreek, std::size(kGreek)},
    {"cyrillic", kCyrillic, std::size(kCyrillic)},
    {"armenian", kArmenian, std::size(kArmenian)},
    {"hebrew", kHebrew, std::size(kHebrew)},
    {"arabic", kArabic, std::size(kArabic)},
    {"devanagari", kDevanagari, std::size(kDevanagari)},
    {"bengali", kBengali, std::size(kBengali)},
    {"tamil", kTamil, std::size(kTamil)},
    {"thai", kThai, std::size(kThai)},
    {"georgian", kGeorgian, std::size(kGeorgian)},
    {"ethiopic", kEthiopic, std::size(kEthiopic)},
    {"hiragana", kHiragana, std::size(kHiragana)},
    {"katakana", kKatakana, std::size(kKatakana)},
    {"han", kHan, std::size(kHan)},
    {"hangul", kHangul, std::size(kHangul)},
};

struct PatternDestroy {
  void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetDestroy {
  void operator()(FcObjectSet *set) const { FcObjectSetDestroy(set); }
};
struct FontSetDestroy {
  void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};

// The first value of a property, or an empty string when the font has none. The characters belong
// to the pattern; the returned string is a copy that may outlive it.
std::string string_of(FcPattern *font, const char *object) {
  FcChar8 *value = nullptr;
  if (FcPatternGetString(font, object, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char *>(value);
}

bool has_extension(const std::string &file) {
  constexpr const char *kOutlineFiles[] = {".ttf", ".otf", ".ttc", ".otc"};
  std::string lower = file;
  // std::tolower needs a value in the range of unsigned char, so a negative char from a non-ASCII
  // file name is converted first.
  std::transform(
      lower.begin(), lower.end(), lower.begin(),
      [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(
      std::begin(kOutlineFiles), std::end(kOutlineFiles),
      [&](const char *extension) { return lower.ends_with(extension); });
}

// TrueType ('glyf') or CFF outlines; Type 1, bitmap and other formats are
// no fonts a label can name.
bool has_outlines(FcPattern *font, const std::string &file) {
  const std::string format = string_of(font, FC_FONTFORMAT);
  // The format fontconfig reports decides when there is one; the file name counts only without it.
  // A file named .otf but reported as "Type 1" is therefore left out.
  if (!format.empty()) return format == "TrueType" || format == "CFF";
  return has_extension(file);
}

bool covers(const FcCharSet *charset, const Script &script) {
  return std::all_of(script.letters, script.letters + script.count,
                     [&](FcChar32 letter) {
                       return FcCharSetHasChar(charset, letter) == FcTrue;
                     });
}

std::string scripts_of(FcPattern *font) {
  FcCharSet *charset = nullptr;
  // A font without a character map is still listed, with no scripts.
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
    return {};
  std::string names;
  for (const Script &script : kScripts) {
    if (!covers(charset, script)) continue;
    // The separator goes in before the second and later names, so the text neither starts nor ends
    // with a space.
    if (!names.empty()) names += ' ';
    names += script.name;
  }
  return names;
}

std::unique_ptr<FcFontSet, FontSetDestroy> listed_fonts() {
  FcConfig *configuration = font_configuration();
  if (configuration == nullptr)
    throw std::runtime_error("fontconfig cannot start: no fonts to list");
  // An empty pattern sets no condition, so every font of the configuration matches. The object set
  // then limits which properties the listed fonts carry: one that is read later must be named
  // here, or it will seem to be absent.
  std::unique_ptr<FcPattern, PatternDestroy> any(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDestroy> objects(FcObjectSetBuild(
      FC_FAMILY, FC_STYLE, FC_FILE, FC_FONTFORMAT, FC_CHARSET, nullptr));
  if (!any || !objects) throw std::bad_alloc();
  std::unique_ptr<FcFontSet, FontSetDestroy> fonts(
      FcFontList(configuration, any.get(), objects.get()));
  if (!fonts) throw std::bad_alloc();
  return fonts;
}

// The tuple holds references into `font` and must not outlive it. Sorting and removing duplicates
// share this key because std::unique compares neighbours only.
auto order_of(const CatalogFont &font) {
  return std::tie(font.family, font.style, font.file);
}

}  // namespace

std::vector<CatalogFont> font_catalog() {
  // Owns the patterns used in the loop; the catalog holds copies of their strings, so it stays
  // valid once the set is freed.
  const auto fonts = listed_fonts();
  std::vector<CatalogFont> catalog;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern *font = fonts->fonts[i];
    std::string file = string_of(font, FC_FILE);
    if (file.empty() || !has_outlines(font, file)) continue;
    catalog.push_back({string_of(font, FC_FAMILY), string_of(font, FC_STYLE),
                       std::move(file), scripts_of(font)});
  }
  std::sort(catalog.begin(), catalog.end(),
            [](const CatalogFont &a, const CatalogFont &b) {
              return order_of(a) < order_of(b);
            });
  // The faces of one collection file may share a family and style.
  catalog.erase(std::unique(catalog.begin(), catalog.end(),
                            [](const CatalogFont &a, const CatalogFont &b) {
                              // The scripts are not compared. Faces that agree in family, style
                              // and file but differ in scripts become one entry, and std::sort
                              // does not fix which of them comes first and is kept.
                              return order_of(a) == order_of(b);
                            }),
                catalog.end());
  return catalog;
}

// A caller can count up from 0 until nullptr to go through all the scripts.
const char *font_script_name(std::size_t index) {
  return index < std::size(kScripts) ? kScripts[index].name : nullptr;
}

}  // namespace pelu::label
