// Opening faces, their properties and character maps.
#include "engine_fixture.h"
#include "row_name.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

namespace pelu::test {
namespace {

// A one-glyph bitmap font in a format FreeType 2 reads but that is no sfnt.
constexpr char kBdfFont[] =
    "STARTFONT 2.1\n"
    "FONT -pelu-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
    "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\n"
    "STARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\n"
    "CHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\n"
    "BBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\n"
    "ENDFONT\n";

// Written out by the plain_text row. The file exists and can be read, so the refusal has to come
// from its contents: TT_Err_Invalid_File_Format, not TT_Err_Cannot_Open_File.
constexpr char kNotAFont[] = "This is plain text, not a font.\n";

// Writes a scratch file for one test; removed at the end of the test.
class ScratchFile {
 public:
  // `content` is written up to its terminating null, so it has to be text without zero bytes.
  // Binary mode keeps the line ends as given.
  ScratchFile(const std::string &name, const char *content)
      : path_(::testing::TempDir() + name) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // file is complete before a test opens it by path.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// One file to open and the result it must give. A row with `content` leaves `path` empty, since
// the test replaces it with the path of the scratch file.
struct OpenCase {
  const char *name;
  std::string path;
  const char *content;  // written to `path` first when not null
  TT_Error expected;
};

// EngineTest supplies the engine and closes it in TearDown; WithParamInterface adds GetParam(),
// which hands each run its row.
class OpenFaceTest : public EngineTest,
                     public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFaceTest, OpensOrRefuses) {
  const OpenCase &row = GetParam();
  std::string path = row.path;
  // Declared outside the `if` so that the file lasts until the test body ends. Inside the block it
  // would be removed before TT_Open_Face could read it.
  std::unique_ptr<ScratchFile> scratch;
  if (row.content != nullptr) {
    // The row name keeps the rows apart and the process id keeps test processes running at the
    // same time from writing or removing each other's file.
    scratch = std::make_unique<ScratchFile>(
        std::string("pelu_ttf_") + row.name + "_" + std::to_string(::getpid()),
        row.content);
    path = scratch->path();
  }
  StartEngine();
  int sentinel = 0;
  // A non-null starting value, never dereferenced. A failing open must replace it with null; had
  // it started as null, an untouched output would look the same as a cleared one.
  TT_Face opened = reinterpret_cast<TT_Face>(&sentinel);  // overwritten
  EXPECT_EQ(TT_Open_Face(engine_, path.c_str(), &opened), row.expected);
  // The handle must be null exactly when an error is expected, which covers both directions in one
  // check.
  EXPECT_EQ(opened == nullptr, row.expected != TT_Err_Ok);
  if (opened != nullptr) {
    EXPECT_EQ(TT_Close_Face(opened), TT_Err_Ok);
  }
}

// A font without a character map still opens, and so does one with CFF outlines, but zero units
// per em is refused as a bad format. A missing file has its own error, so callers can tell it from
// unusable contents. The row names become part of the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Fonts, OpenFaceTest,
    ::testing::Values(
        OpenCase{"dejavu", dejavu_sans(), nullptr, TT_Err_Ok},
        OpenCase{"cmap_3_1", fixture_font("cmap_3_1.ttf"), nullptr, TT_Err_Ok},
        OpenCase{"cmap_none", fixture_font("cmap_none.ttf"), nullptr,
                 TT_Err_Ok},
        OpenCase{"cff", fixture_font("cff_3_1.otf"), nullptr, TT_Err_Ok},
        OpenCase{"units_per_em_0", fixture_font("units_per_em_0.ttf"), nullptr,
                 TT_Err_Invalid_File_Format},
        OpenCase{"missing", fixture_font("no_such_font.ttf"), nullptr,
                 TT_Err_Cannot_Open_File},
        OpenCase{"plain_text", "", kNotAFont, TT_Err_Invalid_File_Format},
        OpenCase{"bdf_bitmap", "", kBdfFont, TT_Err_Invalid_File_Format}),
    pelu::test::row_name);

// The bitmap font is refused by the layer, not by a FreeType 2 parse error.
TEST(OpenFace, BitmapFontIsReadableByFreetypeItself) {
  ScratchFile file("pelu_ttf_bdf_check_" + std::to_string(::getpid()),
                   kBdfFont);
  FT_Library library = nullptr;
  // Fatal, because the calls below need a library. The open after it is only an EXPECT, so that a
  // failure there still reaches FT_Done_FreeType.
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft_face = nullptr;
  EXPECT_EQ(FT_New_Face(library, file.path().c_str(), 0, &ft_face), 0);
  if (ft_face != nullptr) {
    // This is the property that sets the file apart: FreeType 2 opens it, yet it has no sfnt
    // tables.
    EXPECT_FALSE(FT_IS_SFNT(ft_face));
    // The face belongs to the library, so it is released first.
    FT_Done_Face(ft_face);
  }
  FT_Done_FreeType(library);
}

// Uses no fixture, so the engine is local and released by hand. A null engine or face passed as
// the handle gives TT_Err_Invalid_Handle; a null path or output pointer gives
// TT_Err_Invalid_Argument.
TEST(OpenFace, RefusesNullArguments) {
  TT_Engine engine = nullptr;
  ASSERT_EQ(TT_Init_FreeType(&engine), TT_Err_Ok);
  TT_Face opened = nullptr;
  EXPECT_EQ(TT_Open_Face(engine, nullptr, &opened), TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Open_Face(engine, dejavu_sans(), nullptr),
            TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Open_Face(nullptr, dejavu_sans(), &opened),
            TT_Err_Invalid_Handle);
  // Covers the two refused calls that were given &opened: neither stored a handle.
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(TT_Close_Face(nullptr), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Done_FreeType(engine), TT_Err_Ok);
  EXPECT_EQ(TT_Done_FreeType(nullptr), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Init_FreeType(nullptr), TT_Err_Invalid_Argument);
}

using CharMapIds = std::vector<std::pair<unsigned short, unsigned short>>;

// Expected header values, in font units, with the descender negative because it lies below the
// baseline. `charmaps` lists (platform, encoding) pairs in the order the face reports them.
struct FaceCase {
  const char *name;
  std::string path;
  unsigned short glyph_count;
  unsigned short units_per_em;
  short ascender;
  short descender;
  CharMapIds charmaps;
};

class FacePropertiesTest : public EngineTest,
                           public ::testing::WithParamInterface<FaceCase> {};

TEST_P(FacePropertiesTest, ReportsHeadersAndCharMapsInFileOrder) {
  const FaceCase &row = GetParam();
  StartEngine();
  ASSERT_EQ(TT_Open_Face(engine_, row.path.c_str(), &face_), TT_Err_Ok);
  // `header` and `horizontal` are pointers that stay null until the call below fills them, hence
  // the fatal check before they are read.
  TT_Face_Properties properties{};
  ASSERT_EQ(TT_Get_Face_Properties(face_, &properties), TT_Err_Ok);
  EXPECT_EQ(properties.num_Glyphs, row.glyph_count);
  EXPECT_EQ(properties.header->Units_Per_EM, row.units_per_em);
  EXPECT_EQ(properties.horizontal->Ascender, row.ascender);
  EXPECT_EQ(properties.horizontal->Descender, row.descender);
  // Collecting the pairs first lets one comparison check their number, values and order. For
  // cmap_none the loop does not run and the empty list matches.
  CharMapIds ids;
  for (unsigned short i = 0; i < properties.num_CharMaps; ++i) {
    unsigned short platform = 0, encoding = 0;
    ASSERT_EQ(TT_Get_CharMap_ID(face_, i, &platform, &encoding), TT_Err_Ok);
    ids.emplace_back(platform, encoding);
  }
  EXPECT_EQ(ids, row.charmaps);
}

// The 96 glyphs are indices 0 to 95: glyph 0 for codes without a mapping, and 1 to 95 for the
// codes 32 to 126.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FacePropertiesTest,
    ::testing::Values(
        FaceCase{"cmap_3_1",
                 fixture_font("cmap_3_1.ttf"),
                 96,
                 512,
                 400,
                 -100,
                 {{3, 1}}},
        FaceCase{"cmap_1_0_then_3_1",
                 fixture_font("cmap_1_0_then_3_1.ttf"),
                 96,
                 512,
                 400,
                 -100,
                 {{1, 0}, {3, 1}}},
        FaceCase{"cmap_0_0_then_3_1",
                 fixture_font("cmap_0_0_then_3_1.ttf"),
                 96,
                 512,
                 400,
                 -100,
                 {{0, 0}, {3, 1}}},
        FaceCase{
            "cmap_none", fixture_font("cmap_none.ttf"), 96, 512, 400, -100, {}},
        // FreeType 2 adds the CFF's own (Adobe standard) encoding.
        FaceCase{"cff",
                 fixture_font("cff_3_1.otf"),
                 96,
                 512,
                 400,
                 -100,
                 {{3, 1}, {7, 0}}}),
    pelu::test::row_name);

// An expected 0 means that the map has no glyph for the code.
struct LookupCase {
  unsigned int code;
  unsigned short expected;
};

// Each fixture's maps: the one a reader should take gives code - 31, the
// decoy it should pass over swaps neighbouring glyphs.
struct CharMapCase {
  const char *name;
  std::string path;
  unsigned short charmap_index;
  bool decoy;
};

class CharIndexTest : public EngineTest,
                      public ::testing::WithParamInterface<CharMapCase> {};

TEST_P(CharIndexTest, MapsCodesOfTheSelectedMapOnly) {
  const CharMapCase &row = GetParam();
  StartEngine();
  ASSERT_EQ(TT_Open_Face(engine_, row.path.c_str(), &face_), TT_Err_Ok);
  TT_CharMap charmap = nullptr;
  ASSERT_EQ(TT_Get_CharMap(face_, row.charmap_index, &charmap), TT_Err_Ok);
  // 'A' is 65 - 31 = 34 and '~' is 126 - 31 = 95. The decoy swaps 34 with 35 and 94 with 95, so
  // both codes tell which map answered. Space gives 1 in either.
  const unsigned short a = row.decoy ? 35 : 34;
  const unsigned short tilde = row.decoy ? 94 : 95;
  // 31 and 127 lie just outside the mapped range 32 to 126. The last code is the largest a 32-bit
  // unsigned value holds and must also give 0 rather than wrap into the range.
  const LookupCase lookups[] = {
      {32, 1},  {65, a},  {126, tilde}, {0, 0},           {31, 0},
      {127, 0}, {200, 0}, {0x263A, 0},  {0xFFFFFFFFu, 0},
  };
  for (const LookupCase &lookup : lookups) {
    EXPECT_EQ(TT_Char_Index(charmap, lookup.code), lookup.expected)
        << "code " << lookup.code;
  }
}

// The two-map fonts appear once per index. The decoy comes first in one and second in the other,
// so neither "take the first" nor "take the last" would pass all rows.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CharIndexTest,
    ::testing::Values(
        CharMapCase{"cmap_3_1", fixture_font("cmap_3_1.ttf"), 0, false},
        CharMapCase{"mac_of_1_0_then_3_1",
                    fixture_font("cmap_1_0_then_3_1.ttf"), 0, true},
        CharMapCase{"windows_of_1_0_then_3_1",
                    fixture_font("cmap_1_0_then_3_1.ttf"), 1, false},
        CharMapCase{"unicode_of_0_0_then_3_1",
                    fixture_font("cmap_0_0_then_3_1.ttf"), 0, false},
        CharMapCase{"windows_of_0_0_then_3_1",
                    fixture_font("cmap_0_0_then_3_1.ttf"), 1, true},
        CharMapCase{"cff", fixture_font("cff_3_1.otf"), 0, false}),
    pelu::test::row_name);

// FreeType 2 looks up in the face's current map; each handle must look in
// its own map however calls on two maps interleave.
TEST_F(EngineTest, CharIndexSwitchesBetweenMapsOfOneFace) {
  StartEngine();
  ASSERT_EQ(TT_Open_Face(engine_, fixture_font("cmap_1_0_then_3_1.ttf").c_str(),
                         &face_),
            TT_Err_Ok);
  TT_CharMap mac = nullptr, windows = nullptr;
  // Both handles are taken before any lookup. If the map were selected only here, the later
  // `windows` would stay current and the lookups through `mac` would give 34.
  ASSERT_EQ(TT_Get_CharMap(face_, 0, &mac), TT_Err_Ok);
  ASSERT_EQ(TT_Get_CharMap(face_, 1, &windows), TT_Err_Ok);
  for (int round = 0; round < 3; ++round) {
    // Each lookup after the first follows one on the other map, so a map left current by the
    // previous call would show as 34 and 35 exchanged.
    EXPECT_EQ(TT_Char_Index(windows, 'A'), 34);
    EXPECT_EQ(TT_Char_Index(mac, 'A'), 35);
  }
}

TEST_F(EngineTest, CharMapIndexOutOfRangeIsRefused) {
  StartEngine();
  ASSERT_EQ(
      TT_Open_Face(engine_, fixture_font("cmap_none.ttf").c_str(), &face_),
      TT_Err_Ok);
  // The font has no maps, so even index 0 is out of range.
  unsigned short platform = 7, encoding = 7;
  EXPECT_EQ(TT_Get_CharMap_ID(face_, 0, &platform, &encoding),
            TT_Err_Invalid_CharMap_Index);
  // Any non-null address serves here; it shows that the refused call sets the output to null.
  TT_CharMap charmap = reinterpret_cast<TT_CharMap>(&platform);
  EXPECT_EQ(TT_Get_CharMap(face_, 0, &charmap), TT_Err_Invalid_CharMap_Index);
  EXPECT_EQ(charmap, nullptr);
  // TT_Char_Index returns no error code, so a null map reads like an unmapped code.
  EXPECT_EQ(TT_Char_Index(nullptr, 'A'), 0);
}

// Properties stay readable while the face is open, however many other faces
// come and go.
TEST_F(EngineTest, PropertiesOfOneFaceSurviveOtherFaces) {
  StartEngine();
  ASSERT_EQ(TT_Open_Face(engine_, dejavu_sans(), &face_), TT_Err_Ok);
  // Filled once and read again only after the other faces are gone, so the header pointers must
  // still lead to this face's own data.
  TT_Face_Properties properties{};
  ASSERT_EQ(TT_Get_Face_Properties(face_, &properties), TT_Err_Ok);
  for (int i = 0; i < 3; ++i) {
    TT_Face other = nullptr;
    ASSERT_EQ(
        TT_Open_Face(engine_, fixture_font("cmap_3_1.ttf").c_str(), &other),
        TT_Err_Ok);
    EXPECT_EQ(TT_Close_Face(other), TT_Err_Ok);
  }
  // The other face has 512 units per em, so this value would expose storage shared between faces.
  // The signs below hold for both fonts and could not.
  EXPECT_EQ(properties.header->Units_Per_EM, 2048);
  EXPECT_GT(properties.horizontal->Ascender, 0);
  EXPECT_LT(properties.horizontal->Descender, 0);
}

}  // namespace
}  // namespace pelu::test
