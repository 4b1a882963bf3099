/*
 * Finds a monospaced font file, opens it and draws single lines of text as 1-bit canvases. The
 * constructor leaves `face_` null when any step fails, and draw() tests that before it calls
 * set_size() or glyph(), which both rely on an open face. draw() first measures the text by
 * collecting cached glyphs, then blits them along a common baseline. The face holds one current
 * size, which set_size() tracks to avoid needless changes.
 */
#include "mono_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>

#include "caps.h"

namespace pelu::emu {

namespace {

// Past this many cached glyphs (many sizes) the cache starts over.
constexpr std::size_t kMaxCachedGlyphs = 4096;

struct PatternDeleter {
  void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Gives an empty path when fontconfig cannot start or has no match. The family is a preference:
// the match is the closest font installed, which may be another one.
std::string find_mono_font() {
  FcConfig *config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::string path;
  PatternPtr pattern(FcPatternCreate());
  if (pattern) {
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8 *>("DejaVu Sans Mono"));
    FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
    FcPatternAddString(pattern.get(), FC_FONTFORMAT,
                       reinterpret_cast<const FcChar8 *>("TrueType"));
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    // Points into `match`, so the path is copied before the match is destroyed.
    FcChar8 *file = nullptr;
    if (match &&
        FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch)
      path = reinterpret_cast<const char *>(file);
  }
  FcConfigDestroy(config);
  return path;
}

// Loading fontconfig's configuration takes milliseconds; the answer does
// not change while the process runs.
const std::string &mono_font_path() {
  static const std::string path = find_mono_font();
  return path;
}

}  // namespace

// Owns the FreeType handles, either of which may be null after a failed start. The face is
// released before the library that made it.
struct MonoFont::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

MonoFont::MonoFont()
    : face_(std::make_unique<Face>()), path_(mono_font_path()) {
  // The steps stop at the first failure; the reset then frees whatever was opened.
  if (path_.empty() || FT_Init_FreeType(&face_->library) != 0 ||
      FT_New_Face(face_->library, path_.c_str(), 0, &face_->face) != 0) {
    face_.reset();
  }
}

// Defined here because unique_ptr needs the complete Face to delete it.
MonoFont::~MonoFont() = default;

bool MonoFont::set_size(int em_width, int em_height) {
  if (em_width == size_width_ && em_height == size_height_) return true;
  if (FT_Set_Pixel_Sizes(face_->face, FT_UInt(em_width), FT_UInt(em_height)))
    return false;
  size_width_ = em_width;
  size_height_ = em_height;
  return true;
}

const MonoFont::Glyph &MonoFont::glyph(unsigned char code, int em_width,
                                       int em_height) {
  // Packs size and character into one key: the code in the low bits, the height from bit 16, the
  // width from bit 40. Size 24 by 32 and "A" give 24<<40 | 32<<16 | 65. Heights below 2^24 cannot
  // run into the width.
  std::uint64_t key =
      (std::uint64_t(em_width) << 40) | (std::uint64_t(em_height) << 16) | code;
  if (auto found = glyphs_.find(key); found != glyphs_.end())
    return found->second;
  // Inserted before loading, so a character that fails stays cached as a blank with no advance and
  // is not tried again until the cache is emptied.
  Glyph &glyph = glyphs_[key];
  if (!set_size(em_width, em_height) ||
      FT_Load_Char(face_->face, code,
                   FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
    return glyph;
  FT_GlyphSlot slot = face_->face->glyph;
  const FT_Bitmap &bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  // FreeType counts in 1/64 dot; adding 32 rounds to the nearest dot, so 925 (14.45 dots) becomes
  // 14.
  glyph.advance = int((slot->advance.x + 32) >> 6);
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return glyph;
  glyph.width = int(bitmap.width);
  glyph.rows = int(bitmap.rows);
  glyph.pitch = std::abs(bitmap.pitch);
  glyph.bits.resize(std::size_t(glyph.pitch) * std::size_t(glyph.rows));
  for (int row = 0; row < glyph.rows; ++row) {
    // A negative pitch is read from the far end of the buffer: with 10 rows and a pitch of -2, row
    // 0 starts at byte 18.
    const unsigned char *source =
        bitmap.pitch >= 0
            ? bitmap.buffer + row * bitmap.pitch
            : bitmap.buffer + (glyph.rows - 1 - row) * -bitmap.pitch;
    std::copy(source, source + glyph.pitch,
              glyph.bits.begin() + std::ptrdiff_t(row * glyph.pitch));
  }
  return glyph;
}

// `error` is also set when clipped text still yields an image, so callers must test the result and
// not the message.
std::optional<Canvas> MonoFont::draw(std::string_view text, int em_width,
                                     int em_height, int gap,
                                     std::string &error) {
  if (!face_) {
    error = "no monospaced TrueType font found";
    return std::nullopt;
  }
  if (!set_size(em_width, em_height)) {
    error = "font cannot be sized";
    return std::nullopt;
  }
  const FT_Size_Metrics &metrics = face_->face->size->metrics;
  // Both extents round away from the baseline so that no row is cut: an ascender of 1190/64 gives
  // 19, a descender of -300/64 gives -5, and the height is 24.
  int ascender = int((metrics.ascender + 63) >> 6);
  int height = ascender - int(metrics.descender >> 6);
  // Starting over here, never in the middle of a text, keeps the glyphs
  // gathered below in place (the map moves none on growing).
  if (glyphs_.size() + text.size() > kMaxCachedGlyphs) glyphs_.clear();
  // Characters past the widest canvas could never be seen.
  int width = 0;
  std::vector<const Glyph *> shown;
  shown.reserve(std::min<std::size_t>(text.size(), kMaxCanvasHeight));
  for (std::size_t i = 0; i < text.size() && width <= kMaxCanvasHeight; ++i) {
    shown.push_back(
        &glyph(static_cast<unsigned char>(text[i]), em_width, em_height));
    width += shown.back()->advance + gap;
  }
  if (shown.size() < text.size()) error = "text clipped at the canvas limit";
  Canvas image(width, height);
  int pen = 0;
  for (const Glyph *drawn : shown) {
    // `top` counts upwards from the baseline: with an ascender of 19, a glyph whose top is 14
    // starts at row 5.
    image.blit(pen + drawn->left, ascender - drawn->top, drawn->pitch,
               drawn->rows, drawn->bits);
    pen += drawn->advance + gap;
  }
  return image;
}

}  // namespace pelu::emu
