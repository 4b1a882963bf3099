// The line the library sends against FreeType 2's own rendering of the
// same glyphs, composed at the same pen positions: mono, or for the grey
// path FreeType 2's grey rendering taken to 1 bit the same way.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graphic.h"
#include "printer_peer.h"
#include "text_fixture.h"
#include "tt_engine.h"
#include "row_name.h"

namespace textout_test {
namespace {

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Library = std::unique_ptr<FT_LibraryRec_, LibraryDeleter>;
using Face = std::unique_ptr<FT_FaceRec_, FaceDeleter>;

// Whether pixel `column` of a rendered row is set: a mono bit, or a grey
// coverage that comes to at least half the engine's top level when taken
// to the nearest of its levels.
bool Covered(const FT_Bitmap &bitmap, const unsigned char *row,
             unsigned column) {
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
    return (row[column / 8] & (0x80 >> (column % 8))) != 0;
  }
  const int coverage = row[column];
  const int level = (coverage * TT_PIXMAP_TOP_LEVEL + 127) / 255;
  return level * 2 >= TT_PIXMAP_TOP_LEVEL;
}

// ORs a rendered glyph into `line` with its origin at (pen_x, pen_y), y up
// from the bottom row; what falls outside is dropped.
void Draw(const FT_GlyphSlot slot, int pen_x, int pen_y, int line_width,
          Pixels &line) {
  const FT_Bitmap &bitmap = slot->bitmap;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = line.rows - pen_y - slot->bitmap_top + static_cast<int>(row);
    if (y < 0 || y >= line.rows) continue;
    const unsigned char *bytes = bitmap.buffer + row * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int x = pen_x + slot->bitmap_left + static_cast<int>(column);
      if (x < 0 || x >= line_width) continue;
      if (Covered(bitmap, bytes, column)) line.put(x, y);
    }
  }
}

// FreeType 2's rendering of the line on a canvas of the size sent, with the
// layout values the call left behind.
Pixels Reference_Line(const std::string &font_path, const char *text,
                      int canvas_width, int canvas_rows) {
  FT_Library raw_library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&raw_library), 0);
  const Library library(raw_library);
  FT_Face raw_face = nullptr;
  EXPECT_EQ(FT_New_Face(raw_library, font_path.c_str(), 0, &raw_face), 0);
  const Face face_2(raw_face);
  EXPECT_EQ(FT_Select_Charmap(raw_face, FT_ENCODING_UNICODE), 0);
  EXPECT_EQ(FT_Set_Char_Size(raw_face, ptsizeW * 64L, ptsize * 64L, dpi, dpi),
            0);
  // Hinted: the font's own hints for 1-bit output, never the auto-hinter.
  const FT_Int32 flags =
      hinted ? FT_LOAD_TARGET_MONO | FT_LOAD_NO_AUTOHINT : FT_LOAD_NO_HINTING;

  Pixels line(canvas_width, canvas_rows);
  const int line_width = bit.width;  // the line image before upload
  int pen_x = pnm_x_shift;
  for (const char *c = text; *c != '\0'; ++c) {
    const FT_UInt index =
        FT_Get_Char_Index(raw_face, static_cast<unsigned char>(*c));
    EXPECT_EQ(FT_Load_Glyph(raw_face, index, flags), 0);
    EXPECT_EQ(FT_Render_Glyph(raw_face->glyph, smooth ? FT_RENDER_MODE_NORMAL
                                                      : FT_RENDER_MODE_MONO),
              0);
    Draw(raw_face->glyph, pen_x, pnm_y_shift, line_width, line);
    pen_x += static_cast<int>(raw_face->glyph->advance.x / 64);
  }
  return line;
}

// A pixel that differs only on the border of a shape: its opposite value
// occurs among its four neighbours in the reference.
bool On_An_Edge(const Pixels &reference, int x, int y) {
  const bool value = reference.at(x, y);
  const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto &step : steps) {
    const int nx = x + step[0];
    const int ny = y + step[1];
    if (nx < 0 || ny < 0 || nx >= reference.width || ny >= reference.rows) {
      continue;
    }
    if (reference.at(nx, ny) != value) return true;
  }
  return false;
}

struct AgreementCase {
  const char *name;
  std::string font;
  const char *text;
  int height, width;  // dots
  int dpi;
  bool hinted;
  bool grey = false;
};
void PrintTo(const AgreementCase &row, std::ostream *out) {
  *out << row.name;
}

class Agreement : public TextOutTest,
                  public ::testing::WithParamInterface<AgreementCase> {};

TEST_P(Agreement, LineMatchesFreeType2Rendering) {
  const AgreementCase &row = GetParam();
  pelu::test::RecordChannel printer;
  dpi = row.dpi;
  hinted = row.hinted;
  smooth = row.grey;
  ASSERT_EQ(
      Render_TTF(0, 0, row.height, row.text, row.font.c_str(), row.width, 0),
      1);
  const auto sent = Read_Upload(printer.records());
  ASSERT_TRUE(sent);
  const Pixels line = sent->pixels();
  const Pixels reference =
      Reference_Line(row.font, row.text, line.width, line.rows);

  int differing = 0;
  int off_edge = 0;
  for (int y = 0; y < line.rows; ++y) {
    for (int x = 0; x < line.width; ++x) {
      if (line.at(x, y) == reference.at(x, y)) continue;
      ++differing;
      off_edge += !On_An_Edge(reference, x, y);
    }
  }
  std::cout << "[ differing ] " << row.name << ": " << differing << " of "
            << reference.count() << " set pixels\n";
  RecordProperty("differing_pixels", differing);
  EXPECT_EQ(off_edge, 0);
  EXPECT_LE(differing, reference.count() / 50)
      << "sent:\n"
      << Picture(line) << "FreeType 2:\n"
      << Picture(reference);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Agreement,
    ::testing::Values(
        AgreementCase{"hello_24pt_hinted", kDejaVuSans, "Hello, World", 32, 32,
                      96, true},
        AgreementCase{"hello_24pt_unhinted", kDejaVuSans, "Hello, World", 32,
                      32, 96, false},
        AgreementCase{"fox_small_hinted", kDejaVuSans,
                      "The quick brown fox jumps", 14, 14, 96, true},
        AgreementCase{"fox_small_unhinted", kDejaVuSans,
                      "The quick brown fox jumps", 14, 14, 96, false},
        AgreementCase{"bold_203dpi_hinted", kDejaVuBold, "AVATAR Wij 0123", 48,
                      48, 203, true},
        AgreementCase{"bold_300dpi_unhinted", kDejaVuBold, "gyp{}|@", 60, 60,
                      300, false},
        AgreementCase{"narrow_width_hinted", kDejaVuSans, "Condensed", 40, 20,
                      96, true},
        AgreementCase{"latin1_hinted", kDejaVuSans, "caf\xe9 \xc6\xd8\xc5", 30,
                      30, 96, true},
        AgreementCase{"fixture_hinted", kUnicodeFont, "Bars 123", 32, 32, 96,
                      true},
        AgreementCase{"fixture_unhinted", kUnicodeFont, "Bars 123", 27, 27, 96,
                      false},
        AgreementCase{"hello_24pt_grey", kDejaVuSans, "Hello, World", 32, 32,
                      96, true, true},
        AgreementCase{"fox_small_grey_unhinted", kDejaVuSans,
                      "The quick brown fox jumps", 14, 14, 96, false, true},
        AgreementCase{"bold_203dpi_grey", kDejaVuBold, "AVATAR Wij 0123", 48,
                      48, 203, true, true}),
    pelu::test::row_name);

}  // namespace
}  // namespace textout_test
