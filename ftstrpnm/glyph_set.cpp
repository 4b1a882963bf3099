// Opening the face and filling the glyph table.
#include "glyph_set.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>

#include "engine_table.h"
#include "error.h"
#include "pelu.h"

namespace pelu {
namespace {

// The Unicode maps, in either of their two usual spellings.
bool is_unicode_map(unsigned short platform, unsigned short encoding) {
  return (platform == 3 && encoding == 1) || (platform == 0 && encoding == 0);
}

// The first Unicode map in the face's own order, when there is one.
std::optional<TT_CharMap> find_unicode_charmap(const TextCall &call) {
  for (unsigned short i = 0; i < call.properties.num_CharMaps; ++i) {
    unsigned short platform = 0xFFFF;
    unsigned short encoding = 0xFFFF;
    engine_entry_points().Get_CharMap_ID(call.face, i, &platform, &encoding);
    if (is_unicode_map(platform, encoding)) {
      TT_CharMap charmap = nullptr;
      engine_entry_points().Get_CharMap(call.face, i, &charmap);
      return charmap;
    }
  }
  return std::nullopt;
}

// How a character code becomes a glyph index: through the face's Unicode
// map, or, for a face without one, by the fixed order of fonts that start
// with .notdef and the space (code - 31).
class GlyphIndexer {
 public:
  explicit GlyphIndexer(const TextCall &call)
      : charmap_(find_unicode_charmap(call)) {
    if (!charmap_) {
      TT_Face_Properties current{};
      engine_entry_points().Get_Face_Properties(call.face, &current);
      glyph_count_ = current.num_Glyphs;
    }
  }

  unsigned short operator()(std::int32_t code) const {
    if (charmap_) {
      return char_index_(*charmap_, static_cast<unsigned int>(code));
    }
    const auto index = static_cast<unsigned short>(code > 31 ? code - 31 : 0);
    return index < glyph_count_ ? index : 0;
  }

 private:
  std::optional<TT_CharMap> charmap_;
  decltype(&TT_Char_Index) char_index_ = engine_entry_points().Char_Index;
  unsigned int glyph_count_ = 0;
};

int load_flags(const TextSettings &settings) {
  return TTLOAD_SCALE_GLYPH | (settings.hinted ? TTLOAD_HINT_GLYPH : 0);
}

template <class Text>
void load_text_glyphs(TextCall &call, const Text &text) {
  const GlyphIndexer glyph_index(call);
  call.glyphs = new (std::nothrow) TT_Glyph[kGlyphSlots]();
  if (call.glyphs == nullptr) return;
  const int flags = load_flags(call.settings);
  const EngineEntryPoints &engine_calls = engine_entry_points();
  for (int position = 0; position < text.length; ++position) {
    TT_Glyph &slot = call.glyphs[text.slot(position)];
    if (slot != nullptr) continue;
    TT_Error error = engine_calls.New_Glyph(call.face, &slot);
    if (error != 0) {
      slot = nullptr;
    } else {
      error = engine_calls.Load_Glyph(call.instance, slot,
                                      glyph_index(text.code(position)), flags);
    }
    // A character left out for want of memory would print a wrong label as
    // if it were right: without the table the call fails instead.
    if (error == TT_Err_Out_Of_Memory) return Done_Glyphs(call);
  }
}

void close_face(TextCall &call) {
  engine_entry_points().Close_Face(call.face);
  call.face = nullptr;
}

void release_instance(TextCall &call) {
  engine_entry_points().Done_Instance(call.instance);
  call.instance = nullptr;
}

// The engine tells that a file could not be opened or read as a font, not
// why: the system says it when asked the same (0: the file opens, and is
// not a directory).
int system_reason_for(const char *font_path) {
  const int file = open(font_path, O_RDONLY | O_CLOEXEC);
  if (file == -1) return errno;
  struct stat status {};
  const bool directory = fstat(file, &status) == 0 && S_ISDIR(status.st_mode);
  close(file);
  return directory ? EISDIR : 0;
}

int fail_face(TT_Error error, const char *font_path) {
  if (error != TT_Err_Cannot_Open_File && error != TT_Err_Invalid_File_Format) {
    return fail_engine_call(error, "opening the font");
  }
  if (const int reason = system_reason_for(font_path); reason != 0) {
    return fail_errno(PELU_ERR_FONT_OPEN, reason, "cannot open font file '%s'",
                      font_path);
  }
  if (error == TT_Err_Cannot_Open_File) {
    return fail(PELU_ERR_FONT_OPEN, "cannot open font file '%s'", font_path);
  }
  return fail(PELU_ERR_FONT_FORMAT,
              "font file '%s' is not a scalable TrueType or OpenType font",
              font_path);
}

// The instance at the call's resolution and point sizes, width first.
TT_Error size_instance(const TextCall &call) {
  const auto dots_per_inch = static_cast<unsigned short>(call.settings.dpi);
  const TT_Error error = engine_entry_points().Set_Instance_Resolutions(
      call.instance, dots_per_inch, dots_per_inch);
  if (error != 0) return error;
  return engine_entry_points().Set_Instance_CharSizes(
      call.instance, static_cast<long>(call.points.width) * 64,
      static_cast<long>(call.points.height) * 64);
}

}  // namespace

int Init_Face(TextCall &call, const char *font_path) {
  if (const TT_Error error =
          engine_entry_points().Open_Face(call.engine, font_path, &call.face);
      error != 0) {
    call.face = nullptr;
    return fail_face(error, font_path);
  }
  engine_entry_points().Get_Face_Properties(call.face, &call.properties);
  call.reached = Reached::kFaceOpened;
  if (const TT_Error error =
          engine_entry_points().New_Instance(call.face, &call.instance);
      error != 0) {
    call.instance = nullptr;
    close_face(call);
    return fail_engine_call(error, "making a font instance");
  }
  if (const TT_Error error = size_instance(call); error != 0) {
    release_instance(call);
    close_face(call);
    return fail_engine_call(error, "sizing the font");
  }
  return 0;
}

void Done_Face(TextCall &call) {
  release_instance(call);
  close_face(call);
}

void Load_Glyphs(TextCall &call, const char *text, int length) {
  load_text_glyphs(call, NarrowText{text, length});
}

void wLoad_Glyphs(TextCall &call, const wchar_t *text, int length) {
  load_text_glyphs(call, WideText{text, length});
}

void Done_Glyphs(TextCall &call) {
  if (call.glyphs == nullptr) return;
  const auto done_glyph = engine_entry_points().Done_Glyph;
  for (int slot = 0; slot < kGlyphSlots; ++slot) {
    if (call.glyphs[slot] != nullptr) done_glyph(call.glyphs[slot]);
  }
  delete[] call.glyphs;
  call.glyphs = nullptr;
}

}  // namespace pelu
