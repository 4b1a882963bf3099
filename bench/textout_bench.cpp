// One text-out call from start to finish (engine, face, glyphs, line image,
// turn, upload to a loopback printer) against the same per-call work done
// with FreeType 2 directly: start, open, size, load and render each glyph
// in mono, release. The ratio shows what the library adds.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "loopback_sink.h"
#include "pelu.h"
#include "ratio_summary.h"

namespace {

const char *const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Line {
  const char *name;
  const char *text;
  int dots;
  int rotation;
};

const Line kLines[] = {
    {"hello_32", "Hello, World", 32, 0},
    {"hello_32_turned", "Hello, World", 32, 90},
    {"sentence_16", "The quick brown fox jumps over the lazy dog 0123456789",
     16, 0},
    {"large_96", "Label", 96, 270},
};

void Library_Call(benchmark::State &state, const Line &line) {
  pelu::bench::LoopbackSink sink;
  WgSocket();
  if (Open("127.0.0.1", sink.port()) != 1) {
    state.SkipWithError("no loopback connection");
    return;
  }
  for (auto _ : state) {
    const int result =
        ecTextOutR(0, 0, line.dots, kFont, line.text, line.dots, line.rotation);
    if (result != 1) state.SkipWithError("text-out failed");
  }
  Close();
  De_WgSocket();
}

// FreeType 2 alone: the glyphs rendered in mono one after another, with an
// OR into a line buffer as wide as the advances.
void FreeType_Only(benchmark::State &state, const Line &line) {
  const FT_F26Dot6 points = (line.dots * 72 + 48) / 96 * 64;
  for (auto _ : state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    FT_New_Face(library, kFont, 0, &face);
    FT_Set_Char_Size(face, points, points, 96, 96);
    std::vector<unsigned char> row_bits(4096);
    long pen = 0;
    for (const char *c = line.text; *c != '\0'; ++c) {
      FT_Load_Char(face, static_cast<unsigned char>(*c),
                   FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
      const FT_Bitmap &bitmap = face->glyph->bitmap;
      for (unsigned r = 0; r < bitmap.rows && bitmap.pitch > 0; ++r) {
        row_bits[(pen / 8) % row_bits.size()] |=
            bitmap.buffer[r * bitmap.pitch];
      }
      pen += face->glyph->advance.x / 64;
    }
    benchmark::DoNotOptimize(row_bits.data());
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
}

void Register() {
  for (const Line &line : kLines) {
    benchmark::RegisterBenchmark(
        (std::string(line.name) + "/library").c_str(),
        [&line](benchmark::State &state) { Library_Call(state, line); });
    benchmark::RegisterBenchmark(
        (std::string(line.name) + "/freetype").c_str(),
        [&line](benchmark::State &state) { FreeType_Only(state, line); });
  }
}

}  // namespace

int main(int argc, char **argv) {
  Register();
  return pelu::bench::run_with_ratios(argc, argv,
                                      {{"library", "freetype", std::nullopt}});
}
