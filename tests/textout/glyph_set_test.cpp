// Opening a face, choosing its character map and filling the glyph table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_fixture.h"
#include "row_name.h"

namespace textout_test {
namespace {

using Indices = std::vector<unsigned short>;

using GlyphSetTest = TextOutTest;

// The size the faces are opened at, unless a case says otherwise.
constexpr int kPoints = 18;

// An empty `charmap_taken` means that TT_Get_CharMap is never called and the glyph index comes
// from the fallback.
struct CharMapCase {
  const char *font;
  std::vector<unsigned short> charmap_taken;  // index handed to TT_Get_CharMap
};
void PrintTo(const CharMapCase &row, std::ostream *out) {
  *out << row.font;
}

class CharMapChoice : public GlyphSetTest,
                      public ::testing::WithParamInterface<CharMapCase> {};

// Every fixture maps space and 'A' to glyphs 1 and 34, so the index shows
// which map (or the fallback) was taken only through TT_Get_CharMap.
TEST_P(CharMapChoice, TakesTheFirstUnicodeMapOrFallsBack) {
  OpenFace opened(Fixture_Font(GetParam().font), kPoints);
  ASSERT_TRUE(opened.is_open());
  pelu::Load_Glyphs(opened.call(), " A", 2);
  EXPECT_EQ(engine_calls().charmap_indices, GetParam().charmap_taken);
  EXPECT_EQ(engine_calls().glyph_indices, (Indices{1, 34}));
}

// In the second font the map at index 0 is passed over for the Unicode one at index 1. In the
// third the map at index 0 is already accepted, so the later one is not asked for.
INSTANTIATE_TEST_SUITE_P(
    Fonts, CharMapChoice,
    ::testing::Values(CharMapCase{"cmap_3_1.ttf", {0}},
                      CharMapCase{"cmap_1_0_then_3_1.ttf", {1}},
                      CharMapCase{"cmap_0_0_then_3_1.ttf", {0}},
                      CharMapCase{"cmap_none.ttf", {}}),
    [](const auto &info) {
      std::string name = info.param.font;
      // The part from the dot on is cut off because a test name may hold only letters, digits and
      // underscores: "cmap_none.ttf" becomes "cmap_none".
      return name.substr(0, name.find('.'));
    });

TEST_F(GlyphSetTest, FallbackIndexIsCodeMinus31WithinTheFace) {
  OpenFace opened(Fixture_Font("cmap_none.ttf"), kPoints);
  ASSERT_TRUE(opened.is_open());
  // The face has 96 glyphs: '~' (126) is the last, 127 would be 96.
  pelu::Load_Glyphs(opened.call(), " A\x1f\x01~\x7f\xe9", 7);
  // Code minus 31 gives 1 for the space, 34 for 'A' and 95 for '~'. Code 0x1F gives 0, 0x01 falls
  // below 0, and 0x7F and 0xE9 give 96 and 202, past the last glyph; those all end as glyph 0.
  EXPECT_EQ(engine_calls().glyph_indices, (Indices{1, 34, 0, 0, 95, 0, 0}));
  EXPECT_EQ(engine_calls().calls("TT_Char_Index"), 0);
}

TEST_F(GlyphSetTest, WideFallbackKeepsTheLow16BitsOfTheIndex) {
  OpenFace opened(Fixture_Font("cmap_none.ttf"), kPoints);
  ASSERT_TRUE(opened.is_open());
  // 0x10041 - 31 = 0x10022, whose low 16 bits are 34; 0x1001F - 31 is
  // 0x10000, i.e. 0.
  const wchar_t text[] = {0x10041, -5, 0x7E, 0x1001F, 0x7F, 0};
  // The length leaves out the closing 0. Of the other codes, -5 gives -36 and 0x7F gives 96,
  // neither of them a glyph of the face, so both become 0.
  pelu::wLoad_Glyphs(opened.call(), text, 5);
  EXPECT_EQ(engine_calls().glyph_indices, (Indices{34, 0, 95, 0, 0}));
}

TEST_F(GlyphSetTest, NarrowBytesFrom128AreCodesUpTo255) {
  OpenFace opened(kUnicodeFont, kPoints);
  ASSERT_TRUE(opened.is_open());
  pelu::Load_Glyphs(opened.call(), "\xe9\xff", 2);
  // Where plain char is signed, the byte 0xE9 is -23 and would reach the map as a huge unsigned
  // code if it were widened directly. The expected 0xE9 and 0xFF rule that out.
  EXPECT_EQ(engine_calls().char_codes, (std::vector<unsigned>{0xE9, 0xFF}));
}

TEST_F(GlyphSetTest, WideCodesReachTheMapUnchanged) {
  OpenFace opened(kUnicodeFont, kPoints);
  ASSERT_TRUE(opened.is_open());
  // 0x1F600 lies above 16 bits, so it shows that codes are not cut to 16 bits on the way to the
  // map. It relies on a 32-bit wchar_t, as on Linux.
  const wchar_t text[] = {0x41, 0x20AC, 0x1F600, 0};
  pelu::wLoad_Glyphs(opened.call(), text, 3);
  EXPECT_EQ(engine_calls().char_codes,
            (std::vector<unsigned>{0x41, 0x20AC, 0x1F600}));
}

TEST_F(GlyphSetTest, NarrowTextSharesAGlyphPerByteWideTextHasOnePerPosition) {
  OpenFace opened(kUnicodeFont, kPoints);
  ASSERT_TRUE(opened.is_open());
  pelu::TextCall &call = opened.call();

  pelu::Load_Glyphs(call, "AAB", 3);
  // Narrow slots are indexed by byte value, so the second 'A' finds its slot filled and three
  // characters need two glyphs.
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 2);
  for (int slot = 0; slot < pelu::kGlyphSlots; ++slot) {
    EXPECT_EQ(call.glyphs[slot] != nullptr, slot == 'A' || slot == 'B')
        << "slot " << slot;
  }
  // The table has to be released and null before the same call is filled again, now with slots by
  // position.
  pelu::Done_Glyphs(call);
  EXPECT_EQ(call.glyphs, nullptr);

  // Only these two notes are cleared. A full reset would also zero the live counters while the
  // engine, face and instance are open, and their release would then take the counters below 0.
  engine_calls().count.clear();
  engine_calls().glyph_indices.clear();
  pelu::wLoad_Glyphs(call, L"AAB", 3);
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 3);
  for (int slot = 0; slot < pelu::kGlyphSlots; ++slot) {
    EXPECT_EQ(call.glyphs[slot] != nullptr, slot < 3) << "slot " << slot;
  }
  // 'A' is loaded twice, once for each position, and 'B' once.
  EXPECT_EQ(engine_calls().glyph_indices, (Indices{34, 34, 35}));
}

TEST_F(GlyphSetTest, AFailedGlyphLeavesItsSlotEmptyAndALaterOccurrenceRetries) {
  OpenFace opened(kUnicodeFont, kPoints);
  ASSERT_TRUE(opened.is_open());
  engine_calls().fail = "TT_New_Glyph";
  engine_calls().fail_count = 1;
  pelu::Load_Glyphs(opened.call(), "AAB", 3);
  // The first 'A' fails, the second tries again and succeeds, and 'B' makes the third call.
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 3);
  EXPECT_NE(pelu::glyph_in_slot(opened.call(), 'A'), nullptr);
  EXPECT_NE(pelu::glyph_in_slot(opened.call(), 'B'), nullptr);
}

TEST_F(GlyphSetTest, AGlyphThatFailsToLoadStaysInItsSlot) {
  OpenFace opened(kUnicodeFont, kPoints);
  ASSERT_TRUE(opened.is_open());
  // With the default `fail_count` every load fails, but TT_New_Glyph has already created the
  // object. Keeping it in its slot lets it be released with the table.
  engine_calls().fail = "TT_Load_Glyph";
  pelu::Load_Glyphs(opened.call(), "A", 1);
  EXPECT_NE(pelu::glyph_in_slot(opened.call(), 'A'), nullptr);
}

TEST_F(GlyphSetTest, LoadFlagsFollowHinting) {
  for (const int hinting : {1, 0}) {
    // Set before the face is opened, because a call works with the settings as they stood when it
    // began.
    hinted = hinting;
    OpenFace opened(kUnicodeFont, kPoints);
    ASSERT_TRUE(opened.is_open());
    pelu::Load_Glyphs(opened.call(), "A", 1);
  }
  // The notes of both rounds add up in one list: 3 with hinting, then 1 without, so hinting adds
  // the bit of value 2.
  EXPECT_EQ(engine_calls().load_flags, (std::vector<int>{3, 1}));
}

TEST_F(GlyphSetTest, InstanceGetsTheResolutionAndWidthThenHeight) {
  const OpenFace opened(kUnicodeFont, 20, 10);
  ASSERT_TRUE(opened.is_open());
  using Pairs = std::vector<std::pair<unsigned, unsigned>>;
  EXPECT_EQ(engine_calls().resolutions, (Pairs{{96, 96}}));
  // Sizes go to the engine in 64ths of a point, width first: 10 * 64 = 640 and 20 * 64 = 1280,
  // although OpenFace takes the height first.
  EXPECT_EQ(engine_calls().char_sizes,
            (std::vector<std::pair<long, long>>{{640, 1280}}));
}

TEST_F(GlyphSetTest, DoneGlyphsWithoutATableDoesNothing) {
  pelu::TextCall call(pelu::current_settings());
  pelu::Done_Glyphs(call);
  EXPECT_EQ(call.glyphs, nullptr);
}

struct FaceFailure {
  const char *name;
  std::string path;
  const char *failing_call;  // planned engine failure, or empty
  // True only for the row where setting the size itself fails. The resolution row expects false,
  // which fixes the order: resolution first, then size.
  bool sizes_attempted;
};
void PrintTo(const FaceFailure &row, std::ostream *out) {
  *out << row.name;
}

class FaceFailures : public GlyphSetTest,
                     public ::testing::WithParamInterface<FaceFailure> {};

// Init_Face reports -1 and leaves no face or instance open, so that its
// caller only has the engine to release (checked by the fixture).
TEST_P(FaceFailures, ReportMinusOneWithNothingOpen) {
  engine_calls().fail = GetParam().failing_call;
  // The call is set up by hand because Init_Face is what is tested; it needs the point sizes and a
  // started engine beforehand.
  pelu::TextCall call(pelu::current_settings());
  call.points = {kPoints, kPoints};
  ASSERT_EQ(TT_Init_FreeType(&call.engine), 0);
  EXPECT_EQ(pelu::Init_Face(call, GetParam().path.c_str()), -1);
  EXPECT_EQ(engine_calls().live_faces, 0);
  EXPECT_EQ(engine_calls().live_instances, 0);
  // Failed calls are counted too, so an attempt at setting the size shows here even when it was
  // made to fail.
  EXPECT_EQ(engine_calls().calls("TT_Set_Instance_CharSizes") != 0,
            GetParam().sizes_attempted);
  // Init_Face leaves the engine to its caller even on failure, so without this line `live_engines`
  // would stay at 1.
  TT_Done_FreeType(call.engine);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FaceFailures,
    ::testing::Values(
        FaceFailure{"missing_file", "/nonexistent/font.ttf", "", false},
        FaceFailure{"directory", PELU_FIXTURE_FONT_DIR, "", false},
        FaceFailure{"not_a_font", Fixture_Font("README.md"), "", false},
        FaceFailure{"units_per_em_0", Fixture_Font("units_per_em_0.ttf"), "",
                    false},
        FaceFailure{"instance", kUnicodeFont, "TT_New_Instance", false},
        FaceFailure{"resolution", kUnicodeFont, "TT_Set_Instance_Resolutions",
                    false},
        FaceFailure{"size", kUnicodeFont, "TT_Set_Instance_CharSizes", true}),
    pelu::test::row_name);

}  // namespace
}  // namespace textout_test
