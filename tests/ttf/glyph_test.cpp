// Instances and glyph loading: sizes, metrics, ownership.
#include "engine_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

// Pixels per em are points * dpi / 72, worked out separately for width and height.
struct SizeCase {
  const char *name;
  unsigned short dpi;
  long width;   // 26.6 points
  long height;  // 26.6 points
  unsigned short x_ppem;
  unsigned short y_ppem;
};

class InstanceSizeTest : public EngineTest,
                         public ::testing::WithParamInterface<SizeCase> {};

// OpenSized has already set 18 pt at 96 dpi, so the row's values also have to replace an earlier
// setting.
TEST_P(InstanceSizeTest, PixelsPerEmFollowSizeAndResolution) {
  const SizeCase &row = GetParam();
  OpenSized(dejavu_sans());
  ASSERT_EQ(TT_Set_Instance_Resolutions(instance_, row.dpi, row.dpi),
            TT_Err_Ok);
  ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, row.width, row.height),
            TT_Err_Ok);
  TT_Instance_Metrics metrics{};
  ASSERT_EQ(TT_Get_Instance_Metrics(instance_, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.x_ppem, row.x_ppem);
  EXPECT_EQ(metrics.y_ppem, row.y_ppem);
}

// 10 pt at 203 dpi is 28.19 and rounds to 28; 12 by 24 pt at 96 dpi gives 16 by 32. A size of zero
// or less counts as one point on that axis alone: width 0 at 96 dpi is 1.33, so 1, while the
// height stays 32.
INSTANTIATE_TEST_SUITE_P(
    Sizes, InstanceSizeTest,
    ::testing::Values(SizeCase{"pt18_dpi96", 96, 18 * 64, 18 * 64, 24, 24},
                      SizeCase{"pt12x24_dpi96", 96, 12 * 64, 24 * 64, 16, 32},
                      SizeCase{"pt10_dpi203", 203, 10 * 64, 10 * 64, 28, 28},
                      SizeCase{"pt0_is_one_point", 72, 0, 0, 1, 1},
                      SizeCase{"width_0_is_one_point", 96, 0, 24 * 64, 1, 32},
                      SizeCase{"negative_is_one_point", 72, -640, -64, 1, 1}),
    pelu::test::row_name);

// Each axis is zero once with the other valid, so a check of only one of them would not pass.
TEST_F(EngineTest, ZeroResolutionIsRefused) {
  OpenSized(dejavu_sans());
  EXPECT_EQ(TT_Set_Instance_Resolutions(instance_, 0, 96),
            TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Set_Instance_Resolutions(instance_, 96, 0),
            TT_Err_Invalid_Argument);
}

TEST_F(EngineTest, HugeSizeIsRefused) {
  OpenSized(dejavu_sans());
  // As 26.6 this is about 33.5 million points. Which error comes back is left open; the size just
  // must not be accepted.
  EXPECT_NE(TT_Set_Instance_CharSizes(instance_, 0x7FFFFFFFL, 0x7FFFFFFFL),
            TT_Err_Ok);
}

// FreeType 2 scales with the face's one active size; each instance must
// still load at its own.
TEST_F(EngineTest, TwoInstancesOfOneFaceKeepTheirOwnSizes) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  TT_Instance large = nullptr;
  ASSERT_EQ(TT_New_Instance(face_, &large), TT_Err_Ok);
  ASSERT_EQ(TT_Set_Instance_Resolutions(large, kDpi, kDpi), TT_Err_Ok);
  // 36 pt at 96 dpi, so 48 pixels per em against 24 for `instance_`.
  ASSERT_EQ(TT_Set_Instance_CharSizes(large, 2 * kPoints18, 2 * kPoints18),
            TT_Err_Ok);
  // One glyph serves all three loads, and each load replaces its metrics. They are therefore
  // copied out before the next one.
  TT_Glyph glyph = nullptr;
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  TT_Glyph_Metrics small_metrics{}, large_metrics{}, again{};
  ASSERT_EQ(TT_Load_Glyph(instance_, glyph, 34, kScaled), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &small_metrics), TT_Err_Ok);
  ASSERT_EQ(TT_Load_Glyph(large, glyph, 34, kScaled), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &large_metrics), TT_Err_Ok);
  // Going back to the first instance shows that the larger size does not stay active after its own
  // load.
  ASSERT_EQ(TT_Load_Glyph(instance_, glyph, 34, kScaled), TT_Err_Ok);
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &again), TT_Err_Ok);
  // Exact because nothing is hinted: glyph 34 advances 392 units, which is 1176 at 24 pixels per
  // em and 2352 at 48, in 1/64 pixel.
  EXPECT_EQ(large_metrics.advance, 2 * small_metrics.advance);
  EXPECT_EQ(again.advance, small_metrics.advance);
  TT_Instance_Metrics metrics{};
  ASSERT_EQ(TT_Get_Instance_Metrics(instance_, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.y_ppem, 24);
  ASSERT_EQ(TT_Get_Instance_Metrics(large, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.y_ppem, 48);
}

// At 24 pixels per em a fixture unit is 3/64 pixel, so unhinted values are
// exact: glyph g advances (256 + 4g) units, 'A' (34) spans x 16..232 and
// y 0..400 units.
class FixtureGlyphTest : public EngineTest,
                         public ::testing::WithParamInterface<const char *> {};

TEST_P(FixtureGlyphTest, UnhintedMetricsAreTheScaledDesign) {
  OpenSized(fixture_font(GetParam()));
  // Starts at 2 because glyph 1 is the space, which has no box and does not follow the advance
  // formula. The last index is 95.
  for (unsigned short g = 2; g < 96; ++g) {
    // A new glyph each round, not released here; the engine frees them all in TearDown.
    TT_Glyph glyph = Loaded(g, kScaled);
    TT_Glyph_Metrics metrics{};
    ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
    // One unit is 3/64 pixel, so 3 in 26.6. For g = 34 the advance is (256 + 136) * 3 = 1176.
    EXPECT_EQ(metrics.advance, (256 + 4 * g) * 3) << "glyph " << g;
    EXPECT_EQ(metrics.bbox.xMin, 16 * 3) << "glyph " << g;
    EXPECT_EQ(metrics.bbox.yMin, 0) << "glyph " << g;
    EXPECT_EQ(metrics.bbox.xMax, 232 * 3) << "glyph " << g;
    EXPECT_EQ(metrics.bbox.yMax, 400 * 3)  // every index has a set bit
        << "glyph " << g;
  }
}

INSTANTIATE_TEST_SUITE_P(Outlines, FixtureGlyphTest,
                         ::testing::Values("cmap_3_1.ttf", "cff_3_1.otf"),
                         [](const auto &info) {
                           // Gives "cma" and "cff". The whole file name would not do, since a dot
                           // is not allowed in a test name. Another font starting with the same
                           // three letters would need a longer prefix.
                           return std::string(info.param).substr(0, 3);
                         });

TEST_F(EngineTest, HintedMetricsAreWholePixelsAroundTheDesign) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  TT_Glyph glyph = Loaded(34, kHinted);
  TT_Glyph_Metrics metrics{};
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
  for (long value : {metrics.bbox.xMin, metrics.bbox.yMin, metrics.bbox.xMax,
                     metrics.bbox.yMax, metrics.advance}) {
    // Metrics are in 1/64 pixel, so whole pixels leave no remainder, for negative values too.
    EXPECT_EQ(value % 64, 0) << value;
  }
  // The unhinted box is 48, 0, 696, 1200. Together with the whole-pixel check this means xMin is
  // at most 0, xMax at least 704 and yMax at least 1216, so hinting never cuts into the design.
  EXPECT_LE(metrics.bbox.xMin, 48);
  EXPECT_LE(metrics.bbox.yMin, 0);
  EXPECT_GE(metrics.bbox.xMax, 696);
  EXPECT_GE(metrics.bbox.yMax, 1200);
  EXPECT_EQ(metrics.advance, 18 * 64);  // 18.375 pixels, rounded
}

TEST_F(EngineTest, UnscaledLoadGivesFontUnits) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  // Without TTLOAD_SCALE_GLYPH the instance's size plays no part: the advance is 256 + 4 * 34 =
  // 392 units, not the 1176 of a scaled load.
  TT_Glyph glyph = Loaded(34, 0);
  TT_Glyph_Metrics metrics{};
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.advance, 392);
  EXPECT_EQ(metrics.bbox.xMin, 16);
  EXPECT_EQ(metrics.bbox.xMax, 232);
  EXPECT_EQ(metrics.bbox.yMax, 400);
}

TEST_F(EngineTest, SpaceHasAnAdvanceAndNoBox) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  TT_Glyph glyph = Loaded(1, kScaled);
  TT_Glyph_Metrics metrics{};
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.advance, 256 * 3);
  // Only the width is compared, so where an empty box lies is left open.
  EXPECT_EQ(metrics.bbox.xMax - metrics.bbox.xMin, 0);
}

TEST_F(EngineTest, BadGlyphLoadsAreRefusedAndLeaveAnEmptyGlyph) {
  OpenSized(fixture_font("cmap_3_1.ttf"));
  // A good load first gives the glyph an advance of 1176. The zero checked after the refused load
  // then proves that the old metrics were cleared.
  TT_Glyph glyph = Loaded(34, kScaled);
  // The font has 96 glyphs, so 96 is the first index past the end.
  EXPECT_EQ(TT_Load_Glyph(instance_, glyph, 96, kScaled),
            TT_Err_Invalid_Glyph_Index);
  TT_Glyph_Metrics metrics{};
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
  EXPECT_EQ(metrics.advance, 0);

  TT_Face other = nullptr;
  ASSERT_EQ(TT_Open_Face(engine_, dejavu_sans(), &other), TT_Err_Ok);
  TT_Glyph foreign = nullptr;
  ASSERT_EQ(TT_New_Glyph(other, &foreign), TT_Err_Ok);
  // The index is valid in both fonts; the load is refused because the glyph was made for another
  // face than the instance. That is a bad argument, whereas a null instance or glyph is a bad
  // handle.
  EXPECT_EQ(TT_Load_Glyph(instance_, foreign, 34, kScaled),
            TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Load_Glyph(nullptr, glyph, 34, kScaled), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Load_Glyph(instance_, nullptr, 34, kScaled),
            TT_Err_Invalid_Handle);
}

// Glyphs of wide_glyphs.ttf: '!' (2) one bar 40 em wide, '"' (3) 20 em. A
// scaled glyph wider than 32 ems, or than 16384 pixels, is refused and left
// empty; small sizes keep 256 pixels of room.
struct LargeGlyphCase {
  const char *name;
  unsigned short index;
  long points;  // 26.6, at 96 dpi
  int flags;
  TT_Error expected;
};

class LargeGlyphTest : public EngineTest,
                       public ::testing::WithParamInterface<LargeGlyphCase> {};

TEST_P(LargeGlyphTest, AbsurdlyLargeGlyphIsRefusedAndLeftEmpty) {
  const LargeGlyphCase &row = GetParam();
  OpenSized(fixture_font("wide_glyphs.ttf"), row.points);
  TT_Glyph glyph = nullptr;
  ASSERT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
  // Fatal, since the checks below are chosen by the expected result and mean nothing if the load
  // ended otherwise.
  ASSERT_EQ(TT_Load_Glyph(instance_, glyph, row.index, row.flags),
            row.expected);
  TT_Glyph_Metrics metrics{};
  ASSERT_EQ(TT_Get_Glyph_Metrics(glyph, &metrics), TT_Err_Ok);
  if (row.expected == TT_Err_Ok) {
    EXPECT_GT(metrics.bbox.xMax, metrics.bbox.xMin);
  } else {
    EXPECT_EQ(metrics.advance, 0);
    EXPECT_EQ(metrics.bbox.xMax, metrics.bbox.xMin);
  }
}

// At 24 pixels per em the limit of 32 ems is 768 pixels, between 480 and 960. At 4 it would be
// 128, but the 256 pixels of least room let 160 through. The 20 em bar at 700 pt is within 32 ems,
// so only the pixel limit can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeGlyphTest,
    ::testing::Values(
        // 24 pixels per em: 960 pixels for 40 em, 480 for 20.
        LargeGlyphCase{"em40_at_24ppem", 2, kPoints18, kHinted,
                       TT_Err_Glyph_Too_Large},
        LargeGlyphCase{"em40_at_24ppem_unhinted", 2, kPoints18, kScaled,
                       TT_Err_Glyph_Too_Large},
        LargeGlyphCase{"em20_at_24ppem", 3, kPoints18, kHinted, TT_Err_Ok},
        // 4 pixels per em: 160 pixels, within the least room.
        LargeGlyphCase{"em40_at_4ppem", 2, 3 * 64, kHinted, TT_Err_Ok},
        // 933 pixels per em: 20 em is 18660 pixels.
        LargeGlyphCase{"em20_beyond_16384_pixels", 3, 700 * 64, kScaled,
                       TT_Err_Glyph_Too_Large},
        // Font units are no size: never refused.
        LargeGlyphCase{"em40_unscaled", 2, kPoints18, 0, TT_Err_Ok}),
    pelu::test::row_name);

TEST_F(EngineTest, NullHandlesAndOutputsAreRefused) {
  OpenSized(dejavu_sans());
  // `this` is just a convenient non-null value, never used as a glyph. It shows that a refused
  // TT_New_Glyph sets the output to null; `other` does the same for TT_New_Instance.
  TT_Glyph glyph = reinterpret_cast<TT_Glyph>(this);
  EXPECT_EQ(TT_New_Glyph(nullptr, &glyph), TT_Err_Invalid_Handle);
  EXPECT_EQ(glyph, nullptr);
  EXPECT_EQ(TT_New_Glyph(face_, nullptr), TT_Err_Invalid_Argument);
  EXPECT_EQ(TT_Done_Glyph(nullptr), TT_Err_Invalid_Handle);
  TT_Instance other = reinterpret_cast<TT_Instance>(this);
  EXPECT_EQ(TT_New_Instance(nullptr, &other), TT_Err_Invalid_Handle);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(TT_Done_Instance(nullptr), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Get_Instance_Metrics(instance_, nullptr),
            TT_Err_Invalid_Argument);
  // With both arguments null the handle is the one reported, here and for the glyph metrics below.
  EXPECT_EQ(TT_Get_Face_Properties(nullptr, nullptr), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Get_Glyph_Metrics(nullptr, nullptr), TT_Err_Invalid_Handle);
  EXPECT_EQ(TT_Set_Instance_CharSizes(nullptr, 64, 64), TT_Err_Invalid_Handle);
}

// Everything left open is the engine's to free (the sanitizer build checks
// for leaks), in either order of release.
TEST_F(EngineTest, ClosingAFaceReleasesItsInstancesAndGlyphs) {
  OpenSized(dejavu_sans());
  // The returned handles are dropped on purpose, so closing the face is what has to release these
  // ten glyphs.
  for (int i = 0; i < 10; ++i)
    Loaded(static_cast<unsigned short>(36 + i), kHinted);
  TT_Instance second = nullptr;
  ASSERT_EQ(TT_New_Instance(face_, &second), TT_Err_Ok);
  // Closed while two instances and ten glyphs still depend on it. From here `instance_` and
  // `second` are dead handles; `instance_` is not used again until it is replaced below.
  EXPECT_EQ(TT_Close_Face(face_), TT_Err_Ok);
  face_ = nullptr;
  ASSERT_EQ(TT_Open_Face(engine_, fixture_font("cmap_3_1.ttf").c_str(), &face_),
            TT_Err_Ok);
  ASSERT_EQ(TT_New_Instance(face_, &instance_), TT_Err_Ok);
  TT_Glyph glyph = Loaded(34, kScaled);
  // Released by hand, so the engine must not free it a second time in TearDown, where the next
  // glyph, the instance and the face are still open.
  EXPECT_EQ(TT_Done_Glyph(glyph), TT_Err_Ok);
  Loaded(35, kScaled);  // left for the engine
}

}  // namespace
}  // namespace pelu::test
