/*
 * Turns Unicode text into a 1-bit image of a fixed box. The text is split at newlines into
 * paragraphs, whose directions, scripts, fonts and break positions are worked out once; each trial
 * size then shapes them, breaks them into lines and measures the height, shrinking a dot at a time
 * if the style allows. The accepted lines are shaped again in visual order and drawn, and the
 * image is reversed and rotated if asked. All steps share one set of fonts whose size is
 * changeable state: fallbacks must be opened before the size is set, and drawing relies on the
 * size the last layout left.
 */
#include "text_box.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "font_lookup.h"
#include "quote.h"

namespace pelu::label {
namespace {

// FreeType and HarfBuzz count in 64ths of a dot.
constexpr long kUnit = 64;

// These deleters let unique_ptr release each C handle through its own library; unique_ptr does not
// call them for null.
struct LibraryDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct HbFontDestroy {
  void operator()(hb_font_t *font) const { hb_font_destroy(font); }
};
struct HbBufferDestroy {
  void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};
struct BreakClose {
  void operator()(UBreakIterator *breaks) const { ubrk_close(breaks); }
};
using HbBuffer = std::unique_ptr<hb_buffer_t, HbBufferDestroy>;

// The shaper holds its own reference to the face, so the face lives until both members have let
// go.
struct Font {
  std::unique_ptr<FT_FaceRec_, FaceDone> face;
  std::unique_ptr<hb_font_t, HbFontDestroy> shaper;
};

// The box's font and the fallbacks its characters need, opened for this
// box alone: sizes change while it is fitted. The fonts, declared after
// the library, go before it.
class Fonts {
 public:
  // Must succeed before any other method is used: it puts the box's own font at index 0, which the
  // lookups below take for granted. FreeType's handle is owned by `library_` as soon as it exists,
  // so a font that fails to open leaks nothing.
  bool open(const TextBoxStyle &style, std::string &problem) {
    FT_Library raw = nullptr;
    if (FT_Init_FreeType(&raw) != 0) {
      problem = "FreeType cannot start";
      return false;
    }
    library_.reset(raw);
    path_ = style.font_path;
    return add({style.font_path, 0}, problem) == 0;
  }

  // The font for `character`: the box's own when it has it, else the
  // first of fontconfig's fallbacks that has it; none when no font has it.
  std::optional<int> for_character(char32_t character) {
    if (has(0, character)) return 0;
    // Failed searches are remembered too, as an empty optional, so a character is looked up among
    // the fallbacks once per box however often it occurs.
    auto known = fallback_of_.find(character);
    if (known != fallback_of_.end()) return known->second;
    std::optional<int> found;
    if (std::optional<FontFace> face = fallback_font(path_, character)) {
      // A fallback that cannot be opened counts as no fallback, so its message is dropped and the
      // box is still drawn.
      std::string ignored;
      int index = add(*face, ignored);
      // The opened face is asked again, so that a returned index means the glyph is really there.
      if (index >= 0 && has(index, character)) found = index;
    }
    fallback_of_[character] = found;
    return found;
  }
  // FreeType gives glyph index 0 to a character the face does not map.
  bool has(int font, char32_t character) const {
    return FT_Get_Char_Index(fonts_[font].face.get(), character) != 0;
  }

  // At 72 dpi a point is one dot, so 30 dots becomes 30 * 64 = 1920 units for an em of 30 dots;
  // the width of 0 means the same as the height. HarfBuzz keeps its own copy of the scale and has
  // to be told of the change. Fonts opened after this call have no size until the next one.
  void set_size(int dots) {
    for (Font &font : fonts_) {
      FT_Set_Char_Size(font.face.get(), 0, dots * kUnit, 72, 72);
      hb_ft_font_changed(font.shaper.get());
    }
  }
  FT_Face face(int font) const { return fonts_[font].face.get(); }
  int count() const { return static_cast<int>(fonts_.size()); }
  hb_font_t *shaper(int font) const { return fonts_[font].shaper.get(); }

 private:
  // Gives the font's index, opening the file only on first request, or -1 with `problem` set. The
  // key joins path and face index because one file can hold several faces.
  int add(const FontFace &file, std::string &problem) {
    std::string key = file.path + '#' + std::to_string(file.index);
    if (auto known = index_of_.find(key); known != index_of_.end())
      return known->second;
    FT_Face raw = nullptr;
    if (FT_New_Face(library_.get(), file.path.c_str(), file.index, &raw) != 0) {
      problem = "font file '" + escaped(file.path, 256) + "' cannot be opened";
      return -1;
    }
    Font font;
    font.face.reset(raw);
    // Outlines as designed: hinting would move glyphs off the positions
    // the shaper gave them.
    font.shaper.reset(hb_ft_font_create_referenced(raw));
    hb_ft_font_set_load_flags(font.shaper.get(), FT_LOAD_NO_HINTING);
    fonts_.push_back(std::move(font));
    int index = static_cast<int>(fonts_.size()) - 1;
    index_of_[key] = index;
    return index;
  }

  std::unique_ptr<FT_LibraryRec_, LibraryDone> library_;
  // Only appended to, so an index given out stays valid while fallbacks are added; 0 is the box's
  // own font.
  std::vector<Font> fonts_;
  std::map<std::string, int> index_of_;
  std::map<char32_t, std::optional<int>> fallback_of_;
  std::string path_;
};

// Where `type` breaks (line breaks by UAX #14, or grapheme clusters) may
// fall: for each position 0..size, the first boundary at or after it.
std::vector<std::size_t> next_boundaries(UBreakIteratorType type,
                                         const std::u32string &text) {
  // ICU counts in UTF-16 units, the rest of this code in characters. One beyond U+FFFF takes two
  // units, so for 'a', U+1F600, 'b' the map ends up as 0, 1, 1, 2, 3.
  std::vector<UChar> utf16;
  std::vector<std::size_t> character_at;  // for each UTF-16 unit
  for (std::size_t i = 0; i < text.size(); ++i) {
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(text[i]));
    for (int32_t unit = 0; unit < length; ++unit) {
      utf16.push_back(units[unit]);
      character_at.push_back(i);
    }
  }
  // ICU reports the end of the text as a boundary as well, so the map needs an entry one past the
  // last unit.
  character_at.push_back(text.size());
  std::vector<bool> boundary(text.size() + 1, false);
  boundary[0] = boundary[text.size()] = true;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, BreakClose> breaks(ubrk_open(
      type, "", utf16.data(), static_cast<int32_t>(utf16.size()), &status));
  if (U_SUCCESS(status)) {
    for (int32_t at = ubrk_first(breaks.get()); at != UBRK_DONE;
         at = ubrk_next(breaks.get()))
      boundary[character_at[at]] = true;
  } else {
    // Without ICU's data every character stands alone.
    std::fill(boundary.begin(), boundary.end(), true);
  }
  // Filled backwards, so each position takes over the boundary found after it. For "ab cd", with
  // line breaks at 0, 3 and 5, this gives 0, 3, 3, 3, 5, 5.
  std::vector<std::size_t> next(text.size() + 1, text.size());
  for (std::size_t at = text.size(); at-- > 0;)
    next[at] = boundary[at] ? at : next[at + 1];
  return next;
}

// The mask takes in all three mark categories: nonspacing, spacing and enclosing.
bool is_mark(char32_t character) {
  return (U_GET_GC_MASK(static_cast<UChar32>(character)) & U_GC_M_MASK) != 0;
}

// Goes by Unicode's White_Space property, which includes the no-break space, whereas justification
// stretches U+0020 alone.
bool is_space(char32_t character) {
  return u_isUWhiteSpace(static_cast<UChar32>(character));
}

// For each position, the end of the last non-space character before it, or 0 when there is none:
// "ab cd" gives 0, 1, 2, 2, 4, 5. The line breaker uses it to leave trailing spaces out of a
// line's width.
std::vector<std::size_t> ink_ends(const std::u32string &text) {
  std::vector<std::size_t> ends(text.size() + 1, 0);
  for (std::size_t at = 1; at <= text.size(); ++at)
    ends[at] = is_space(text[at - 1]) ? ends[at - 1] : at;
  return ends;
}

// One paragraph and what does not change with the size.
struct Paragraph {
  std::u32string text;
  std::vector<FriBidiCharType> types;
  // Embedding levels: an even level reads left to right, an odd one right to left.
  std::vector<FriBidiLevel> levels;
  FriBidiParType direction = FRIBIDI_PAR_LTR;
  // Indices into Fonts, one for each character.
  std::vector<int> font_of;
  std::vector<hb_script_t> script_of;
  // For each position: the next one at or after it where a line may
  // break, or a grapheme cluster start; and where the ink before it ends,
  // spaces left out.
  std::vector<std::size_t> next_break, next_cluster, ink_end;

  bool right_to_left() const { return direction == FRIBIDI_PAR_RTL; }
};

// Starting from a neutral direction lets FriBidi take the paragraph's direction from its text.
// Anything that does not come back as right to left, such as digits alone, counts as left to
// right.
void resolve_levels(Paragraph &paragraph) {
  const std::u32string &text = paragraph.text;
  auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiChar> characters(text.begin(), text.end());
  paragraph.types.resize(text.size());
  paragraph.levels.resize(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  fribidi_get_bidi_types(characters.data(), length, paragraph.types.data());
  fribidi_get_bracket_types(characters.data(), length, paragraph.types.data(),
                            brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // Zero means failure; with all levels at 0 the text is then laid out left to right in logical
  // order.
  if (fribidi_get_par_embedding_levels_ex(paragraph.types.data(),
                                          brackets.data(), length, &direction,
                                          paragraph.levels.data()) == 0)
    std::fill(paragraph.levels.begin(), paragraph.levels.end(), 0);
  paragraph.direction =
      direction == FRIBIDI_PAR_RTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
}

// Scripts of the characters, those common to scripts (spaces, digits,
// marks) taking their neighbour's, so that runs split only where the
// script really changes.
void resolve_scripts(Paragraph &paragraph) {
  hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
  auto &scripts = paragraph.script_of;
  scripts.resize(paragraph.text.size());
  // Stands for "no script seen yet". After the forward pass it is left only on shared characters
  // before the first real script, such as an opening bracket before Hebrew.
  hb_script_t last = HB_SCRIPT_INVALID;
  for (std::size_t i = 0; i < paragraph.text.size(); ++i) {
    hb_script_t script = hb_unicode_script(unicode, paragraph.text[i]);
    bool shared = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                  script == HB_SCRIPT_UNKNOWN;
    scripts[i] = shared ? last : script;
    if (!shared) last = script;
  }
  // The backward pass gives those leading characters the script that follows them. A text with
  // shared characters alone, such as "12", ends up as Latin.
  hb_script_t next = HB_SCRIPT_LATIN;
  for (std::size_t i = scripts.size(); i-- > 0;) {
    if (scripts[i] == HB_SCRIPT_INVALID)
      scripts[i] = next;
    else
      next = scripts[i];
  }
}

// A mark or an invisible control keeps its base's font, so a cluster is
// shaped in one font.
void resolve_fonts(Paragraph &paragraph, Fonts &fonts,
                   std::u32string &missing) {
  // As a side effect this opens the fallback fonts the text needs, so it has to be done for all
  // paragraphs before the first layout sets sizes and measures line heights.
  paragraph.font_of.resize(paragraph.text.size());
  for (std::size_t i = 0; i < paragraph.text.size(); ++i) {
    char32_t character = paragraph.text[i];
    bool follows_base = is_mark(character) ||
                        u_hasBinaryProperty(static_cast<UChar32>(character),
                                            UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    // When the previous character's font lacks the mark, the ordinary search below applies, and
    // the mark may land in another font and so in another run.
    if (i > 0 && follows_base &&
        fonts.has(paragraph.font_of[i - 1], character)) {
      paragraph.font_of[i] = paragraph.font_of[i - 1];
      continue;
    }
    std::optional<int> font = fonts.for_character(character);
    // Marks and invisible controls without a font are not reported. `missing` is shared by all
    // paragraphs, so the search in it keeps each character to one mention.
    if (!font && !follows_base &&
        missing.find(character) == std::u32string::npos)
      missing += character;
    // Without a font of its own, the character goes to its neighbour's and is shaped there as a
    // missing glyph, which keeps the run whole.
    paragraph.font_of[i] = font.value_or(i > 0 ? paragraph.font_of[i - 1] : 0);
  }
}

// Characters [begin, end) of one font, script and level.
struct Run {
  std::size_t begin = 0, end = 0;
};

// The levels are passed apart from the paragraph because a line uses its own copy, which
// reordering may have changed.
std::vector<Run> runs(const Paragraph &paragraph,
                      const std::vector<FriBidiLevel> &levels,
                      std::size_t begin, std::size_t end) {
  std::vector<Run> found;
  for (std::size_t i = begin; i < end; ++i) {
    // `found` is empty at `begin`, so the comparison with i - 1 does not reach back before the
    // range.
    bool same = !found.empty() &&
                paragraph.font_of[i] == paragraph.font_of[i - 1] &&
                paragraph.script_of[i] == paragraph.script_of[i - 1] &&
                levels[i] == levels[i - 1];
    if (same)
      found.back().end = i + 1;
    else
      found.push_back({i, i + 1});
  }
  return found;
}

// The run shaped with the whole paragraph as context.
HbBuffer shaped(const Paragraph &paragraph, const Fonts &fonts,
                FriBidiLevel level, Run run) {
  HbBuffer buffer(hb_buffer_create());
  // Passing the whole text with an offset and length lets joining scripts such as Arabic pick the
  // right letter forms at the run's edges. It also makes the cluster values positions in the
  // paragraph, which the callers use as indices into its text.
  hb_buffer_add_utf32(
      buffer.get(), reinterpret_cast<const uint32_t *>(paragraph.text.data()),
      static_cast<int>(paragraph.text.size()), static_cast<unsigned>(run.begin),
      static_cast<int>(run.end - run.begin));
  // For a right-to-left run HarfBuzz returns the glyphs in visual order, so callers move the pen
  // rightwards in either case.
  hb_buffer_set_direction(buffer.get(), FRIBIDI_LEVEL_IS_RTL(level)
                                            ? HB_DIRECTION_RTL
                                            : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), paragraph.script_of[run.begin]);
  hb_buffer_set_language(buffer.get(), hb_language_get_default());
  hb_shape(fonts.shaper(paragraph.font_of[run.begin]), buffer.get(), nullptr,
           0);
  return buffer;
}

// Each character's share of the shaped width, at the current size.
std::vector<long> advances(const Paragraph &paragraph, const Fonts &fonts) {
  std::vector<long> widths(paragraph.text.size(), 0);
  for (Run run : runs(paragraph, paragraph.levels, 0, paragraph.text.size())) {
    HbBuffer buffer =
        shaped(paragraph, fonts, paragraph.levels[run.begin], run);
    unsigned count = 0;
    hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    hb_glyph_position_t *position =
        hb_buffer_get_glyph_positions(buffer.get(), nullptr);
    // Glyphs of one cluster add up on its first character; when "fi" becomes a ligature, 'f' gets
    // the whole width and 'i' gets 0.
    for (unsigned i = 0; i < count; ++i)
      widths[info[i].cluster] += position[i].x_advance;
  }
  return widths;
}

// Positions in the paragraph's text. Both are equal for an empty paragraph or a line of spaces
// alone.
struct Line {
  std::size_t begin = 0, end = 0;  // trailing spaces left out
  bool last_of_paragraph = false;
};

// Lines of at most `width`, broken greedily at the last opportunity that
// fits; a word wider than the line breaks between grapheme clusters. A
// cluster wider than the line is named in `too_wide`.
std::vector<Line> broken_lines(const Paragraph &paragraph,
                               const std::vector<long> &widths, long width,
                               std::optional<char32_t> &too_wide) {
  std::size_t size = paragraph.text.size();
  // Widths of [begin, end) from sums of the advances before each position.
  std::vector<long> before(size + 1, 0);
  // Advances of 10, 20 and 5 become 0, 10, 30, 35, so the width of any stretch is one subtraction.
  std::partial_sum(widths.begin(), widths.end(), before.begin() + 1);
  // Trailing spaces do not count, so they cannot push a word to the next line. The maximum covers
  // a stretch of spaces alone, whose ink ends before `begin`: its width is 0.
  auto width_of = [&](std::size_t begin, std::size_t end) {
    return before[std::max(begin, paragraph.ink_end[end])] - before[begin];
  };
  // The next boundary strictly after `at`, or size + 1 when none is left, which ends the loops
  // below.
  auto following = [&](const std::vector<std::size_t> &next, std::size_t at) {
    return at >= size ? size + 1 : next[at + 1];
  };
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < size) {
    std::size_t end = 0;
    // With 10 units a character and a width of 40, "ab cd" may break at 3 and 5: up to 3 the ink
    // is 20 wide and fits, up to 5 it is 50 and does not. The line is [0, 2) and the next one
    // starts at 3.
    std::size_t next = following(paragraph.next_break, begin);
    for (; next <= size; next = following(paragraph.next_break, next)) {
      if (width_of(begin, next) > width) break;
      end = next;
    }
    if (end == 0) {  // the first word alone is too wide
      std::size_t word_end = std::min(next, size);
      // At least one cluster is taken even when it is too wide; otherwise `begin` would not
      // advance and the loop would not end.
      end = std::min(following(paragraph.next_cluster, begin), word_end);
      // The optional is shared by all paragraphs of a layout, so the first offender in the box is
      // the one named.
      if (width_of(begin, end) > width && !too_wide)
        too_wide = paragraph.text[begin];
      // A five-letter word at 10 units a letter in a width of 25 becomes lines of two, two and one
      // letters.
      for (std::size_t cut = following(paragraph.next_cluster, end);
           cut <= word_end; cut = following(paragraph.next_cluster, cut)) {
        if (width_of(begin, cut) > width) break;
        end = cut;
      }
    }
    lines.push_back({begin, std::max(begin, paragraph.ink_end[end])});
    begin = end;
  }
  // An empty paragraph still gets a line, so blank lines keep their height and back() below has
  // something to refer to.
  if (lines.empty()) lines.push_back({0, 0});
  lines.back().last_of_paragraph = true;
  return lines;
}

// Points into the caller's vector of paragraphs, which must outlive the layout and not be resized
// meanwhile.
struct PlacedLine {
  const Paragraph *paragraph = nullptr;
  Line line;
};

// Measures are in 64ths of a dot, with `descender` zero or negative. Three lines with ascender
// 1920, descender -512 and advance 2560 are 1920 + 512 + 2 * 2560 = 7552 high, or 118 dots. There
// must be at least one line, since the count is unsigned and one is taken off.
struct Layout {
  std::vector<PlacedLine> lines;
  long line_advance = 0, ascender = 0, descender = 0;
  std::optional<char32_t> too_wide;

  long height() const {
    return ascender - descender +
           static_cast<long>(lines.size() - 1) * line_advance;
  }
};

Layout laid_out(const std::vector<Paragraph> &paragraphs, Fonts &fonts,
                const TextBoxStyle &style, int size) {
  // Comes first because the metrics and the shaped advances below are both read at the fonts'
  // current size.
  fonts.set_size(size);
  Layout layout;
  // Lines make room for the tallest of the box's fonts, fallbacks too.
  long line_height = 0;
  for (int font = 0; font < fonts.count(); ++font) {
    const FT_Size_Metrics &metrics = fonts.face(font)->size->metrics;
    layout.ascender = std::max<long>(layout.ascender, metrics.ascender);
    layout.descender = std::min<long>(layout.descender, metrics.descender);
    line_height = std::max<long>(line_height, metrics.height);
  }
  // Spacing scales the step between baselines, not the room above the first or below the last, so
  // a single line is as high at any spacing.
  layout.line_advance = std::lround(line_height * style.line_spacing);
  for (const Paragraph &paragraph : paragraphs) {
    for (Line line : broken_lines(paragraph, advances(paragraph, fonts),
                                  style.width * kUnit, layout.too_wide))
      layout.lines.push_back({&paragraph, line});
  }
  return layout;
}

// Lines are already broken to the width, so a cluster too wide to break is the one thing to check
// sideways.
bool fits(const Layout &layout, const TextBoxStyle &style) {
  return !layout.too_wide && layout.height() <= style.height * kUnit;
}

// One bit a pixel, 1 for ink, with each row filled up to whole bytes and the leftmost pixel in the
// top bit. Pixel x = 10 is in byte 1 of its row, under mask 0x80 >> 2 = 0x20.
class Canvas {
 public:
  Canvas(int width, int height) {
    bitmap_.width = width;
    bitmap_.rows = height;
    bitmap_.bits.assign(static_cast<std::size_t>(stride()) * height, 0);
  }
  // The glyph's grey levels from half coverage on count as ink.
  void draw(const FT_Bitmap &glyph, int left, int top) {
    for (unsigned row = 0; row < glyph.rows; ++row) {
      for (unsigned column = 0; column < glyph.width; ++column) {
        if (glyph.buffer[row * glyph.pitch + column] >= 128)
          ink(left + static_cast<int>(column), top + static_cast<int>(row));
      }
    }
  }
  void ink(int x, int y) {
    // Glyphs may overhang the box; the parts outside are clipped here, which also keeps the index
    // below within the buffer.
    if (x < 0 || y < 0 || x >= bitmap_.width || y >= bitmap_.rows) return;
    bitmap_.bits[static_cast<std::size_t>(y) * stride() + x / 8] |=
        static_cast<unsigned char>(0x80 >> (x % 8));
  }
  Bitmap &bitmap() { return bitmap_; }

 private:
  int stride() const { return (bitmap_.width + 7) / 8; }
  Bitmap bitmap_;
};

struct ShapedRun {
  HbBuffer buffer;
  int font = 0;
};

// Measured on the very buffers that get drawn, so alignment follows them even where the line's
// shaping differs from the paragraph's advances.
long shaped_width(const std::vector<ShapedRun> &shaped_runs) {
  long width = 0;
  for (const ShapedRun &run : shaped_runs) {
    unsigned count = 0;
    hb_glyph_position_t *position =
        hb_buffer_get_glyph_positions(run.buffer.get(), &count);
    for (unsigned i = 0; i < count; ++i) width += position[i].x_advance;
  }
  return width;
}

// The line's runs shaped, left to right as they are seen.
std::vector<ShapedRun> visual_runs(const PlacedLine &placed,
                                   const Fonts &fonts) {
  const Paragraph &paragraph = *placed.paragraph;
  std::size_t begin = placed.line.begin, end = placed.line.end;
  // A copy, because FriBidi resets the levels of whitespace at the line's end, and the paragraph's
  // own must stay as they are for other lines.
  std::vector<FriBidiLevel> levels = paragraph.levels;
  std::vector<FriBidiStrIndex> visual(paragraph.text.size());
  // FriBidi permutes the entries it is given, so the map has to start with every position holding
  // itself.
  std::iota(visual.begin(), visual.end(), 0);
  // Only on running out of memory does it fail; then logical order.
  if (fribidi_reorder_line(
          0, paragraph.types.data(), static_cast<FriBidiStrIndex>(end - begin),
          static_cast<FriBidiStrIndex>(begin), paragraph.direction,
          levels.data(), nullptr, visual.data()) == 0)
    std::iota(visual.begin(), visual.end(), 0);
  // Where each character is seen, and so each run, whose characters are
  // seen side by side.
  std::vector<std::size_t> seen_at(paragraph.text.size());
  // `visual` tells which character is seen at a place; this turns it round to tell where a
  // character is seen.
  for (std::size_t at = begin; at < end; ++at) seen_at[visual[at]] = at;
  std::vector<Run> line_runs = runs(paragraph, levels, begin, end);
  std::vector<std::pair<std::size_t, Run>> ordered;
  // A run is placed by its leftmost character. In a right-to-left paragraph of two Hebrew letters,
  // a space and "12", the letters and space are seen at 4, 3 and 2 and the digits at 0 and 1, so
  // the digits' run goes first.
  for (Run run : line_runs) {
    std::size_t first = end;
    for (std::size_t i = run.begin; i < run.end; ++i)
      first = std::min(first, seen_at[i]);
    ordered.emplace_back(first, run);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<ShapedRun> shaped_runs;
  for (const auto &[first, run] : ordered)
    shaped_runs.push_back({shaped(paragraph, fonts, levels[run.begin], run),
                           paragraph.font_of[run.begin]});
  return shaped_runs;
}

// The result is never `start`. The justify test has to come first, so that a paragraph's last line
// becomes `start` and is then resolved to a side.
TextAlign line_align(const PlacedLine &placed, TextAlign align) {
  bool right_to_left = placed.paragraph->right_to_left();
  if (align == TextAlign::justify && placed.line.last_of_paragraph)
    align = TextAlign::start;
  if (align == TextAlign::start)
    return right_to_left ? TextAlign::right : TextAlign::left;
  return align;
}

// The extra width each space of a justified line gets.
long space_stretch(const PlacedLine &placed, long free_width) {
  const Paragraph &paragraph = *placed.paragraph;
  long spaces = 0;
  for (std::size_t i = placed.line.begin; i < placed.line.end; ++i)
    spaces += paragraph.text[i] == U' ';
  return spaces == 0 ? 0 : free_width / spaces;
}

void draw_line(const PlacedLine &placed, const Fonts &fonts,
               const TextBoxStyle &style, long baseline, Canvas &canvas) {
  std::vector<ShapedRun> shaped_runs = visual_runs(placed, fonts);
  long free_width = style.width * kUnit - shaped_width(shaped_runs);
  TextAlign align = line_align(placed, style.align);
  // Left-aligned and justified lines both start at 0; the justified one takes up its free width
  // through `stretch`.
  long pen = align == TextAlign::right    ? free_width
             : align == TextAlign::center ? free_width / 2
                                          : 0;
  long stretch =
      align == TextAlign::justify ? space_stretch(placed, free_width) : 0;
  for (const ShapedRun &run : shaped_runs) {
    unsigned count = 0;
    hb_glyph_info_t *info = hb_buffer_get_glyph_infos(run.buffer.get(), &count);
    hb_glyph_position_t *position =
        hb_buffer_get_glyph_positions(run.buffer.get(), nullptr);
    FT_Face face = fonts.face(run.font);
    // The pen stays in 64ths and just the drawn position is rounded, so errors do not pile up:
    // advances of 650 units put glyphs at 0, 10, 20, 30 and 41 dots.
    for (unsigned i = 0; i < count; ++i) {
      // Glyphs start on whole dots, as a 1-bit printer shows them.
      int x = static_cast<int>(
          std::lround(static_cast<double>(pen + position[i].x_offset) / kUnit));
      // HarfBuzz offsets point up while bitmap rows count down, hence the subtraction.
      int y = static_cast<int>(std::lround(
          static_cast<double>(baseline - position[i].y_offset) / kUnit));
      // Hinting is off here as it is in the shaper, so outlines agree with the advances. A glyph
      // that cannot be loaded is left out, but its advance still counts, so the rest keep their
      // places.
      if (FT_Load_Glyph(
              face, info[i].codepoint,
              FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) == 0)
        canvas.draw(face->glyph->bitmap, x + face->glyph->bitmap_left,
                    y - face->glyph->bitmap_top);
      pen += position[i].x_advance;
      if (placed.paragraph->text[info[i].cluster] == U' ') pen += stretch;
    }
  }
}

// Expects 0 to 3 quarter turns; the last branch of each choice below stands for 3.
Bitmap turned(const Bitmap &upright, int quarter_turns) {
  if (quarter_turns == 0) return upright;
  bool sideways = quarter_turns % 2 == 1;
  Canvas canvas(sideways ? upright.rows : upright.width,
                sideways ? upright.width : upright.rows);
  int stride = (upright.width + 7) / 8;
  int w = upright.width, h = upright.rows;
  for (int y = 0; y < upright.rows; ++y) {
    for (int x = 0; x < upright.width; ++x) {
      if (!(upright.bits[static_cast<std::size_t>(y) * stride + x / 8] &
            (0x80 >> (x % 8))))
        continue;
      // Clockwise, as the printer turns its own elements.
      int to_x = quarter_turns == 1   ? h - 1 - y
                 : quarter_turns == 2 ? w - 1 - x
                                      : y;
      int to_y = quarter_turns == 1   ? x
                 : quarter_turns == 2 ? h - 1 - y
                                      : w - 1 - x;
      canvas.ink(to_x, to_y);
    }
  }
  // The canvas is about to go, so its bits are moved out instead of copied.
  return std::move(canvas.bitmap());
}

// Black where the box was white, within its width.
void reverse(Bitmap &bitmap) {
  int stride = (bitmap.width + 7) / 8;
  // A width of 13 takes 2 bytes with 3 bits to spare, so the last byte's mask is 0xF8. Without it
  // the padding would turn to ink beyond the right edge.
  int spare = stride * 8 - bitmap.width;
  auto last_byte = static_cast<unsigned char>(0xFF << spare);
  for (int y = 0; y < bitmap.rows; ++y) {
    unsigned char *row = &bitmap.bits[static_cast<std::size_t>(y) * stride];
    for (int i = 0; i < stride; ++i)
      row[i] = static_cast<unsigned char>(~row[i]);
    row[stride - 1] &= last_byte;
  }
}

std::vector<Paragraph> paragraphs_of(const std::u32string &text, Fonts &fonts,
                                     std::u32string &missing) {
  std::vector<Paragraph> paragraphs;
  std::size_t begin = 0;
  // Runs once more than there are newlines: an empty text gives one empty paragraph, and "a"
  // followed by a newline gives "a" and an empty one.
  while (true) {
    std::size_t end = text.find(U'\n', begin);
    Paragraph paragraph;
    paragraph.text =
        text.substr(begin, end == std::u32string::npos ? std::u32string::npos
                                                       : end - begin);
    resolve_levels(paragraph);
    resolve_scripts(paragraph);
    resolve_fonts(paragraph, fonts, missing);
    paragraph.next_break = next_boundaries(UBRK_LINE, paragraph.text);
    paragraph.next_cluster = next_boundaries(UBRK_CHARACTER, paragraph.text);
    paragraph.ink_end = ink_ends(paragraph.text);
    paragraphs.push_back(std::move(paragraph));
    if (end == std::u32string::npos) break;
    begin = end + 1;
  }
  return paragraphs;
}

// Rounded up, so that a layout one unit too high for 118 dots, 7553 units, is reported as 119 and
// not as the box's own height.
std::string dots(long units) {
  return std::to_string((units + kUnit - 1) / kUnit) + " dots";
}

// Meant for a layout that does not fit: with no cluster too wide, the height is the one reason
// left.
std::string why_not(const Layout &layout, const TextBoxStyle &style) {
  if (layout.too_wide) {
    char32_t character = *layout.too_wide;
    return character_name(character) + " alone is wider than the box's " +
           std::to_string(style.width) + " dots";
  }
  return std::to_string(layout.lines.size()) + " lines take " +
         dots(layout.height()) + ", the box is " +
         std::to_string(style.height) + " dots high";
}

}  // namespace

std::string character_name(char32_t character) {
  char number[16];
  // At least four hex digits, and more when needed: U+0041, U+1F600.
  std::snprintf(number, sizeof number, "U+%04X",
                static_cast<unsigned>(character));
  if (!u_isprint(static_cast<UChar32>(character))) return number;
  // Zero-filled with one byte over the longest sequence, so the appended bytes end in a
  // terminator.
  char utf8[U8_MAX_LENGTH + 1] = {};
  int32_t length = 0;
  U8_APPEND_UNSAFE(utf8, length, static_cast<UChar32>(character));
  return std::string(number) + " '" + utf8 + "'";
}

// `missing` is added to even when the result is false; the bitmap and size are set on success
// alone.
bool draw_text_box(const std::u32string &text, const TextBoxStyle &style,
                   TextBoxDrawing &drawing, std::string &problem) {
  Fonts fonts;
  if (!fonts.open(style, problem)) return false;
  // Has to precede the first layout, which sizes and measures the fallback fonts opened here, and
  // the vector must then stay unchanged because layouts point into it.
  std::vector<Paragraph> paragraphs =
      paragraphs_of(text, fonts, drawing.missing);
  int size = style.size_dots;
  Layout layout = laid_out(paragraphs, fonts, style, size);
  // Going down one dot at a time stops at the first size that fits. From 40 with a minimum of 30,
  // up to 11 layouts are made.
  while (!fits(layout, style) && style.fit && size > style.min_size_dots)
    layout = laid_out(paragraphs, fonts, style, --size);
  // Tested again because the loop also ends at the minimum size, or at once when `fit` is off.
  if (!fits(layout, style)) {
    std::string box = std::to_string(style.width) + " × " +
                      std::to_string(style.height) + " dots";
    problem = style.fit
                  ? "does not fit the box of " + box +
                        " even at the minimum size of " + std::to_string(size) +
                        " dots: " + why_not(layout, style) +
                        "; lower min_size_pt or min_size_dots, or make "
                        "the box larger or the text shorter"
                  : "does not fit the box of " + box + " at " +
                        std::to_string(size) +
                        " dots: " + why_not(layout, style) +
                        "; make the box larger, the text shorter or "
                        "the size smaller, or give \"fit\": true";
    return false;
  }
  // The layout fits by now, so the height left over is not negative and `top` stays within the
  // box.
  long top = style.valign == TextVAlign::top ? 0
             : style.valign == TextVAlign::middle
                 ? (style.height * kUnit - layout.height()) / 2
                 : style.height * kUnit - layout.height();
  Canvas canvas(style.width, style.height);
  // The fonts still have the size of the accepted layout, the last one made, and the glyphs are
  // drawn at that size.
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    // Baselines on whole dots, so that a glyph and the marks on it round
    // alike whatever the fonts' ascent.
    long baseline =
        top + layout.ascender + static_cast<long>(i) * layout.line_advance;
    // Adding half a unit before the division rounds to the nearest dot: a baseline of 1950 becomes
    // 30 dots, or 1920 units.
    draw_line(layout.lines[i], fonts, style,
              (baseline + kUnit / 2) / kUnit * kUnit, canvas);
  }
  if (style.reverse) reverse(canvas.bitmap());
  // Width and height are those of the box before rotation, so an odd number of turns gives a
  // bitmap with the two swapped.
  drawing.bitmap = turned(canvas.bitmap(), style.quarter_turns);
  drawing.size_dots = size;
  return true;
}

}  // namespace pelu::label
