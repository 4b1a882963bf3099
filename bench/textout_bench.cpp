// Text-out: ecTextOut, ecTextOutR (turned by 90) and ecTextOutW against the
// same work written directly on FreeType 2, with the same font and text.
//
// Variants of every case:
//   ours             the library call, uploading into a draining loopback
//                    peer
//   ours_no_upload   the same call with no transport selected (nowConn 9):
//                    everything but the sends, which fail at the first byte
//   reference        FreeType 2 directly: start the library, open the face,
//                    set the size, load and render each glyph in mono,
//                    compose the line, turn it, free everything
//   reference_upload the reference, then the same upload (Qprint) into the
//                    same peer
//   reference_mapped the reference with the font file mapped once for the
//                    whole run (FT_New_Memory_Face), as the engine keeps it
// Once per case the bytes that ours puts on the wire are compared with the
// reference's image, so both sides do the same work.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "loopback_sink.h"
#include "pelu.h"
#include "ratio_summary.h"
#include "rotate.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kShortText = "Lot 4711 A-B";
const std::string kLongText =
    "Best before 2027-01-31, keep dry and cool; batch 4711-0815-X";

enum class Entry { Plain, Turned, Wide };

struct Case {
  Entry entry;
  const std::string *text;
  int dots;

  int rotation() const { return entry == Entry::Turned ? 90 : 0; }
  bool wide() const { return entry == Entry::Wide; }
  std::wstring wide_text() const { return {text->begin(), text->end()}; }
};

int points_from_dots(int dots) {
  return (dots * 72 + dpi / 2) / dpi;
}

// ---------------------------------------------------------------- ours ---

int call_ours(const Case &c, const std::wstring &wide) {
  switch (c.entry) {
    case Entry::Plain:
      return ecTextOut(10, 20, c.dots, kFont, c.text->c_str());
    case Entry::Turned:
      return ecTextOutR(10, 20, c.dots, kFont, c.text->c_str(), c.dots, 90);
    case Entry::Wide:
      return ecTextOutW(10, 20, c.dots, kFont, wide.c_str());
  }
  return -1;
}

// The library's connection to a draining peer for the length of a scope.
class Connection {
 public:
  explicit Connection(bool keep_bytes = false) : sink_(keep_bytes) {
    WgSocket();
    opened_ = Open("127.0.0.1", sink_.port()) == 1;
  }
  ~Connection() { De_WgSocket(); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  bool opened() const { return opened_; }
  pelu::bench::LoopbackSink &sink() { return sink_; }

 private:
  pelu::bench::LoopbackSink sink_;
  bool opened_ = false;
};

// ----------------------------------------------------------- reference ---

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    FT_Init_FreeType(&library);
    // The classic interpreter, as the engine layer uses for 1-bit output.
    FT_UInt version = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library, "truetype", "interpreter-version", &version);
  }
  ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

// The font file mapped for the length of the run.
struct MappedFont {
  const FT_Byte *bytes = nullptr;
  FT_Long size = 0;
  explicit MappedFont(const char *path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0) return;
    if (::fstat(fd, &status) == 0) {
      void *mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size),
                            PROT_READ, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) {
        bytes = static_cast<const FT_Byte *>(mapped);
        size = status.st_size;
      }
    }
    ::close(fd);
  }
  ~MappedFont() {
    if (bytes) ::munmap(const_cast<FT_Byte *>(bytes), size);
  }
};

const MappedFont &mapped_font() {
  static const MappedFont font(kFont);
  return font;
}

enum class Opening { kPath, kMapped };

struct FreeTypeFace {
  FT_Face face = nullptr;
  FreeTypeFace(FT_Library library, Opening opening) {
    if (opening == Opening::kPath) {
      FT_New_Face(library, kFont, 0, &face);
    } else {
      const MappedFont &font = mapped_font();
      FT_New_Memory_Face(library, font.bytes, font.size, 0, &face);
    }
  }
  ~FreeTypeFace() { FT_Done_Face(face); }
};

// One rendered glyph, kept for every occurrence of its slot.
struct RenderedGlyph {
  bool present = false;
  std::vector<unsigned char> bits;
  int rows = 0, width = 0, pitch = 0, left = 0, top = 0;
  long advance = 0;
};

// A 1-bit image as the library lays one out: width raised to a multiple of
// 4, (width + 7) / 8 bytes per row, top row first.
struct Image {
  int width = 0, rows = 0, cols = 0;
  std::vector<unsigned char> bits;

  void set_up(int pixels, int row_count) {
    width = (pixels + 3) & ~3;
    rows = row_count;
    cols = (width + 7) / 8;
    bits.assign(static_cast<std::size_t>(rows) * cols, 0);
  }
};

void render_glyph(FT_Face face, unsigned int code, RenderedGlyph &glyph) {
  glyph.present = true;
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(
          face, index,
          FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT | FT_LOAD_NO_BITMAP) != 0) {
    return;
  }
  const FT_GlyphSlot slot = face->glyph;
  glyph.advance = slot->advance.x;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  const FT_Bitmap &bitmap = slot->bitmap;
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.width = static_cast<int>(bitmap.width);
  glyph.pitch = bitmap.pitch;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.bits.assign(bitmap.buffer,
                    bitmap.buffer + static_cast<std::size_t>(glyph.rows) *
                                        static_cast<std::size_t>(glyph.pitch));
}

// ORs a glyph into the line with its top-left pixel at (x, top_row),
// dropping what falls outside.
void compose(Image &line, const RenderedGlyph &glyph, int x, int top_row) {
  for (int r = 0; r < glyph.rows; ++r) {
    const int row = top_row + r;
    if (row < 0 || row >= line.rows) continue;
    const unsigned char *from =
        glyph.bits.data() + static_cast<std::size_t>(r) * glyph.pitch;
    unsigned char *to =
        line.bits.data() + static_cast<std::size_t>(row) * line.cols;
    for (int b = 0; b * 8 < glyph.width; ++b) {
      unsigned int byte = from[b];
      if (byte == 0) continue;
      const int first = x + 8 * b;
      if (first >= 0 && first + 8 <= line.width) {
        const int shift = first % 8;
        to[first / 8] |= static_cast<unsigned char>(byte >> shift);
        if (shift != 0) {
          to[first / 8 + 1] |= static_cast<unsigned char>(byte << (8 - shift));
        }
        continue;
      }
      for (int k = 0; k < 8; ++k) {
        const int column = first + k;
        if ((byte & (0x80u >> k)) && column >= 0 && column < line.width) {
          to[column / 8] |= static_cast<unsigned char>(0x80u >> (column % 8));
        }
      }
    }
  }
}

// The line image, turned by the case's rotation.
Image render_reference(const Case &c, Opening opening = Opening::kPath) {
  const FreeTypeLibrary library;
  const FreeTypeFace opened(library.library, opening);
  FT_Face face = opened.face;
  const int points = points_from_dots(c.dots);
  FT_Set_Char_Size(face, points * 64, points * 64, dpi, dpi);

  const auto *hhea =
      static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const int units_per_em = face->units_per_EM;
  const int y_ppem = face->size->metrics.y_ppem;
  const int ascent = hhea->Ascender * y_ppem / units_per_em;
  const int descent = hhea->Descender * y_ppem / units_per_em;

  // Slots as the library has them: by byte for narrow text, by position
  // for wide text.
  const std::string &text = *c.text;
  const int length = static_cast<int>(text.size());
  auto glyphs = std::make_unique<std::array<RenderedGlyph, 256>>();
  auto slot_of = [&](int p) {
    return c.wide() ? p : static_cast<unsigned char>(text[p]);
  };
  int line_width = 0;
  for (int p = 0; p < length; ++p) {
    RenderedGlyph &glyph = (*glyphs)[slot_of(p)];
    if (!glyph.present) {
      render_glyph(face, static_cast<unsigned char>(text[p]), glyph);
    }
    line_width += static_cast<int>(glyph.advance / 64);
  }

  Image line;
  line.set_up(line_width, ascent - descent);
  int pen_x = 0;
  const int baseline_row = line.rows + descent;  // first row below it
  for (int p = 0; p < length; ++p) {
    const RenderedGlyph &glyph = (*glyphs)[slot_of(p)];
    compose(line, glyph, pen_x + glyph.left, baseline_row - glyph.top);
    pen_x += static_cast<int>(glyph.advance / 64);
  }
  if (c.rotation() != 90) return line;
  Image turned;
  turned.set_up(line.rows, line.width);
  pelu::bitRotate90(line.width, line.rows, line.bits.data(), turned.cols,
                    turned.bits.data());
  return turned;
}

std::string wire_bytes(const Image &image) {
  std::string bytes = "Q10,20," + std::to_string(image.cols) + "," +
                      std::to_string(image.rows) + "\r";
  bytes.append(image.bits.begin(), image.bits.end());
  return bytes;
}

// ---------------------------------------------------------- benchmarks ---

bool ours_matches_reference(const Case &c) {
  const std::wstring wide = c.wide_text();
  const std::string expected = wire_bytes(render_reference(c));
  std::string sent;
  {
    Connection connection(true);
    if (!connection.opened() || call_ours(c, wide) != 1) return false;
    connection.sink().wait_for(expected.size());
    sent = connection.sink().take_bytes();
  }
  return sent == expected;
}

void run_ours(benchmark::State &state, Case c) {
  if (!ours_matches_reference(c)) {
    state.SkipWithError("ours and the reference send different images");
    return;
  }
  const std::wstring wide = c.wide_text();
  Connection connection;
  for (auto _ : state) {
    if (call_ours(c, wide) != 1) {
      state.SkipWithError("text-out failed");
      break;
    }
  }
}

void run_ours_no_upload(benchmark::State &state, Case c) {
  const std::wstring wide = c.wide_text();
  const int saved = nowConn;
  nowConn = 9;  // no route: the first send fails, all else is done
  for (auto _ : state) benchmark::DoNotOptimize(call_ours(c, wide));
  nowConn = saved;
}

void run_reference(benchmark::State &state, Case c) {
  for (auto _ : state) {
    const Image image = render_reference(c);
    benchmark::DoNotOptimize(image.bits.data());
  }
}

void run_reference_mapped(benchmark::State &state, Case c) {
  for (auto _ : state) {
    const Image image = render_reference(c, Opening::kMapped);
    benchmark::DoNotOptimize(image.bits.data());
  }
}

void run_reference_upload(benchmark::State &state, Case c) {
  Connection connection;
  for (auto _ : state) {
    const Image image = render_reference(c);
    if (Qprint(10, 20, image.bits.data(), image.width, image.rows) != 1) {
      state.SkipWithError("upload failed");
      break;
    }
  }
}

// On a shared machine the fastest repetition is the one least disturbed by
// other work, so it is reported beside the median.
double fastest(const std::vector<double> &times) {
  return *std::min_element(times.begin(), times.end());
}

void register_cases() {
  struct Named {
    const char *name;
    Entry entry;
  };
  const Named entries[] = {{"ecTextOut", Entry::Plain},
                           {"ecTextOutR90", Entry::Turned},
                           {"ecTextOutW", Entry::Wide}};
  const std::string *texts[] = {&kShortText, &kLongText};
  using Runner = void (*)(benchmark::State &, Case);
  const std::pair<const char *, Runner> variants[] = {
      {"ours", run_ours},
      {"ours_no_upload", run_ours_no_upload},
      {"reference", run_reference},
      {"reference_mapped", run_reference_mapped},
      {"reference_upload", run_reference_upload}};
  for (const Named &entry : entries) {
    for (const std::string *text : texts) {
      for (int dots : {24, 48, 96}) {
        const Case c{entry.entry, text, dots};
        const std::string name = std::string(entry.name) + "/" +
                                 std::to_string(text->size()) + "ch/" +
                                 std::to_string(dots) + "dots/";
        for (const auto &[variant, runner] : variants) {
          benchmark::RegisterBenchmark((name + variant).c_str(), runner, c)
              ->UseRealTime()
              ->Unit(benchmark::kMicrosecond)
              ->ComputeStatistics("min", fastest);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  static_assert(sizeof(wchar_t) == 4);
  if (kShortText.size() != 12 || kLongText.size() != 60) return 2;
  register_cases();
  return pelu::bench::run_with_ratios(
      argc, argv,
      {{"ours", "reference_upload", 1.2},
       {"ours_no_upload", "reference", 1.0},
       {"ours_no_upload", "reference_mapped", std::nullopt},
       {"ours", "reference", std::nullopt}});
}
