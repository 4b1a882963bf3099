// The text-out calls end to end: what reaches a printer on the other end of
// the transport, and what every call leaves behind.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "graphic.h"
#include "printer_peer.h"
#include "text_fixture.h"
#include "row_name.h"

namespace textout_test {
namespace {

int Multiple_Of_4(int value) {
  return (value + 3) & ~3;
}
int Bytes_Per_Row(int width) {
  return (width + 7) / 8;
}

class TextOutCall : public TextOutTest {
 protected:
  // The upload of the call just made; fails the test if there is none.
  Graphic Sent() {
    const auto graphic = Read_Upload(printer_.records());
    return graphic.value_or(Graphic{});
  }

  pelu::test::RecordChannel printer_;
};

struct PointSizeCase {
  int dpi;
  int height, width;
  int points_high, points_wide;
};
void PrintTo(const PointSizeCase &row, std::ostream *out) {
  *out << row.height << "x" << row.width << " dots at " << row.dpi << " dpi";
}

class PointSizes : public TextOutCall,
                   public ::testing::WithParamInterface<PointSizeCase> {};

TEST_P(PointSizes, FollowFromDotsAtTheResolution) {
  const PointSizeCase &row = GetParam();
  dpi = row.dpi;
  ecTextOutR(0, 0, row.height, kUnicodeFont.c_str(), "A", row.width, 0);
  EXPECT_EQ(ptsize, row.points_high);
  EXPECT_EQ(ptsizeW, row.points_wide);
  if (row.height == row.width) {
    ecTextOut(0, 0, row.height, kUnicodeFont.c_str(), "A");
    EXPECT_EQ(ptsize, row.points_high);
    EXPECT_EQ(ptsizeW, row.points_high);
    ecTextOutW(0, 0, row.height, kUnicodeFont.c_str(), L"A");
    EXPECT_EQ(ptsize, row.points_high);
    EXPECT_EQ(ptsizeW, row.points_high);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dots, PointSizes,
    ::testing::Values(
        PointSizeCase{96, 24, 24, 18, 18}, PointSizeCase{96, 30, 30, 23, 23},
        PointSizeCase{96, 32, 32, 24, 24}, PointSizeCase{96, 10, 10, 8, 8},
        PointSizeCase{96, 1, 1, 1, 1}, PointSizeCase{96, 0, 0, 0, 0},
        PointSizeCase{96, 32, 20, 24, 15}, PointSizeCase{203, 24, 24, 9, 9},
        PointSizeCase{300, 100, 50, 24, 12}));

// What each front end's arguments mean, seen on the wire: the position,
// the point sizes of its height and width (the width is the height where it
// takes one size), and the turn.
struct FrontEndCase {
  const char *name;
  std::function<int()> call;
  int x, y;
  int points_high, points_wide;
  bool quarter_turn;
};
void PrintTo(const FrontEndCase &row, std::ostream *out) {
  *out << row.name;
}

class FrontEnds : public TextOutCall,
                  public ::testing::WithParamInterface<FrontEndCase> {};

TEST_P(FrontEnds, PlaceSizeAndTurnTheTextAsTheirArgumentsSay) {
  const FrontEndCase &row = GetParam();
  ASSERT_EQ(row.call(), 1);
  const Graphic sent = Sent();
  EXPECT_EQ(sent.x, row.x);
  EXPECT_EQ(sent.y, row.y);
  EXPECT_EQ(ptsize, row.points_high);
  EXPECT_EQ(ptsizeW, row.points_wide);
  EXPECT_EQ(sent.rows, row.quarter_turn ? bit.width : bit.rows);
  EXPECT_EQ(
      sent.bytes_per_row,
      Bytes_Per_Row(row.quarter_turn ? Multiple_Of_4(bit.rows) : bit.width));
  EXPECT_GT(sent.pixels().count(), 0);
}

const char *const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// At 96 dpi: 32 dots are 24 points, 24 dots 18, 20 dots 15, 40 dots 30.
INSTANTIATE_TEST_SUITE_P(
    Calls, FrontEnds,
    ::testing::Values(
        FrontEndCase{"ecTextOut",
                     [] { return ecTextOut(10, 20, 32, kFont, "Hi!"); }, 10, 20,
                     24, 24, false},
        FrontEndCase{"ecTextOutR",
                     [] { return ecTextOutR(3, 4, 32, kFont, "Hi!", 20, 90); },
                     3, 4, 24, 15, true},
        FrontEndCase{
            "ecTextOutW",
            [] { return ecTextOutW(10, 20, 24, kFont, L"H\u00e9\u20ac"); }, 10,
            20, 18, 18, false},
        FrontEndCase{
            "ecTextOutRW",
            [] { return ecTextOutRW(5, 6, 24, kFont, L"H\u20ac", 40, 270); }, 5,
            6, 18, 30, true}),
    pelu::test::row_name);

// A wide text of Latin letters draws as its narrow form: the two paths give
// glyph slots differently (by position, by byte) but lay out alike.
TEST_F(TextOutCall, WideLatinTextDrawsAsItsNarrowForm) {
  ASSERT_EQ(ecTextOut(1, 2, 28, kFont, "Wide?"), 1);
  const auto narrow = printer_.records();
  ASSERT_EQ(ecTextOutW(1, 2, 28, kFont, L"Wide?"), 1);
  EXPECT_EQ(printer_.records(), narrow);
  EXPECT_FALSE(narrow.empty());
}

// The fixture font at 32 dots (24 points, 32 pixels per em): ascent 25,
// descent -6, so the line is 31 rows high.
TEST_F(TextOutCall, UploadCarriesTheLineImageAtThePosition) {
  ASSERT_EQ(ecTextOut(-7, 1234, 32, kUnicodeFont.c_str(), "Hi"), 1);
  const Graphic line = Sent();
  EXPECT_EQ(line.x, -7);
  EXPECT_EQ(line.y, 1234);
  EXPECT_EQ(line.rows, 31);
  EXPECT_EQ(pnm_height, 31);
  EXPECT_EQ(line.bytes_per_row, Bytes_Per_Row(Multiple_Of_4(pnm_width)));
  EXPECT_GT(line.pixels().count(), 0);
}

class Turns : public TextOutCall, public ::testing::WithParamInterface<int> {};

// Turned by 90 or 270 the image is as wide as the line has rows, raised to
// a multiple of 4 (31 -> 32), and as high as the line image is wide; every
// pixel is the line's pixel turned.
TEST_P(Turns, SendTheLineTurnedPixelByPixel) {
  const int rotation = GetParam();
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    auto render = [&](int turn) {
      return wide
                 ? ecTextOutRW(0, 0, 32, kUnicodeFont.c_str(), L"Tj,q", 28,
                               turn)
                 : ecTextOutR(0, 0, 32, kUnicodeFont.c_str(), "Tj,q", 28, turn);
    };
    ASSERT_EQ(render(0), 1);
    const Pixels line = Cropped(Sent().pixels(), bit.width);
    ASSERT_EQ(line.rows, 31);
    ASSERT_EQ(render(rotation), 1);
    const Graphic turned = Sent();

    const bool quarter = rotation != 180;
    const int turned_width = quarter ? Multiple_Of_4(line.rows) : line.width;
    EXPECT_EQ(turned.bytes_per_row, Bytes_Per_Row(turned_width));
    EXPECT_EQ(turned.rows, quarter ? line.width : line.rows);
    const Pixels expected =
        Turned(line, rotation, turned.bytes_per_row * 8, turned.rows);
    EXPECT_EQ(turned.pixels(), expected)
        << "line:\n"
        << Picture(line) << "sent:\n"
        << Picture(turned.pixels()) << "expected:\n"
        << Picture(expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Degrees, Turns, ::testing::Values(90, 180, 270));

// At 72 dpi 11 dots are 11 pixels per em: ascent 8, descent -2, so the
// line has 10 rows; turned a quarter it is 12 pixels (2 bytes) wide.
TEST_F(TextOutCall, QuarterTurnRaisesTheRowCountToAMultipleOf4) {
  dpi = 72;
  ASSERT_EQ(ecTextOutR(0, 0, 11, kUnicodeFont.c_str(), "AB", 11, 0), 1);
  const Graphic line = Sent();
  ASSERT_EQ(line.rows, 10);
  const int line_width = bit.width;
  for (const int rotation : {90, 270}) {
    ASSERT_EQ(ecTextOutR(0, 0, 11, kUnicodeFont.c_str(), "AB", 11, rotation),
              1);
    const Graphic turned = Sent();
    EXPECT_EQ(turned.bytes_per_row, 2) << rotation;
    EXPECT_EQ(turned.rows, line_width) << rotation;
    EXPECT_EQ(r_bit.width, 12) << rotation;
  }
  ASSERT_EQ(ecTextOutR(0, 0, 11, kUnicodeFont.c_str(), "AB", 11, 180), 1);
  const Graphic half_turned = Sent();
  EXPECT_EQ(half_turned.bytes_per_row, line.bytes_per_row);
  EXPECT_EQ(half_turned.rows, 10);
}

class UnknownRotations : public TextOutCall,
                         public ::testing::WithParamInterface<int> {};

TEST_P(UnknownRotations, SendTheLineAsRendered) {
  ASSERT_EQ(ecTextOutR(0, 0, 30, kFont, "Turn?", 30, 0), 1);
  const auto unturned = printer_.records();
  r_bit.rows = -7;  // a turned image would be set up anew
  ASSERT_EQ(ecTextOutR(0, 0, 30, kFont, "Turn?", 30, GetParam()), 1);
  EXPECT_EQ(printer_.records(), unturned);
  EXPECT_EQ(r_bit.rows, -7);
  r_bit.rows = 0;
}

INSTANTIATE_TEST_SUITE_P(Values, UnknownRotations,
                         ::testing::Values(45, 360, -90, 1, 91, 540));

TEST_F(TextOutCall, WideTextIsCutAfter256Characters) {
  std::wstring text;
  for (int i = 0; i < 300; ++i) text += static_cast<wchar_t>(33 + i % 90);
  ASSERT_EQ(ecTextOutW(0, 0, 12, kUnicodeFont.c_str(), text.c_str()), 1);
  const auto cut = printer_.records();
  const int cut_width = pnm_width;
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 256);

  ASSERT_EQ(
      ecTextOutW(0, 0, 12, kUnicodeFont.c_str(), text.substr(0, 256).c_str()),
      1);
  EXPECT_EQ(printer_.records(), cut);
  EXPECT_EQ(pnm_width, cut_width);
}

TEST_F(TextOutCall, RepeatedNarrowCharacterIsLoadedOnceAndDrawnEachTime) {
  ASSERT_EQ(ecTextOut(0, 0, 32, kFont, "ABABBA"), 1);
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 2);
  EXPECT_EQ(engine_calls().calls("TT_Load_Glyph"), 2);
  const auto narrow = printer_.records();
  reset_engine_calls();
  ASSERT_EQ(ecTextOutW(0, 0, 32, kFont, L"ABABBA"), 1);
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 6);
  EXPECT_EQ(printer_.records(), narrow);
}

TEST_F(TextOutCall, EmptyTextSendsABlankLineOfTheFace) {
  border = 1;
  ASSERT_EQ(ecTextOut(0, 0, 24, kUnicodeFont.c_str(), ""), 1);
  EXPECT_EQ(engine_calls().calls("TT_Open_Face"), 1);
  const Graphic blank = Sent();
  EXPECT_EQ(blank.bytes_per_row, 1);  // 2 pixels, raised to 4
  EXPECT_EQ(blank.rows, 24);          // 22 rows of the face and the border
  EXPECT_EQ(blank.pixels().count(), 0);
}

struct BadFont {
  const char *name;
  std::string path;
};
void PrintTo(const BadFont &row, std::ostream *out) {
  *out << row.name;
}

class BadFonts : public TextOutCall,
                 public ::testing::WithParamInterface<BadFont> {};

TEST_P(BadFonts, FailWithNothingSentAndTheNextCallWorks) {
  const char *path = GetParam().path.c_str();
  EXPECT_EQ(ecTextOut(0, 0, 24, path, "A"), -1);
  EXPECT_EQ(ecTextOutR(0, 0, 24, path, "A", 24, 90), -1);
  EXPECT_EQ(ecTextOutW(0, 0, 24, path, L"A"), -1);
  EXPECT_EQ(ecTextOutRW(0, 0, 24, path, L"A", 24, 180), -1);
  EXPECT_EQ(engine_calls().calls("TT_New_Glyph"), 0);
  EXPECT_EQ(engine_calls().live_objects(), 0);
  EXPECT_TRUE(printer_.records().empty());

  EXPECT_EQ(ecTextOut(0, 0, 24, kUnicodeFont.c_str(), "A"), 1);
  EXPECT_GT(Sent().pixels().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, BadFonts,
    ::testing::Values(BadFont{"missing", "/nonexistent/font.ttf"},
                      BadFont{"empty_path", ""},
                      BadFont{"directory", PELU_FIXTURE_FONT_DIR},
                      BadFont{"not_a_font", Fixture_Font("README.md")},
                      BadFont{"units_per_em_0",
                              Fixture_Font("units_per_em_0.ttf")}),
    pelu::test::row_name);

class EngineFailures : public TextOutCall,
                       public ::testing::WithParamInterface<const char *> {};

TEST_P(EngineFailures, FailTheCallWithNothingSentAndAllReleased) {
  engine_calls().fail = GetParam();
  EXPECT_EQ(ecTextOutR(0, 0, 24, kFont, "A", 24, 90), -1);
  EXPECT_EQ(wRender_TTF(0, 0, 24, L"A", kFont, 24, 0), -1);
  EXPECT_TRUE(printer_.records().empty());
  // The fixture checks that no engine, face or instance is left.
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineFailures,
                         ::testing::Values("TT_Init_FreeType", "TT_Open_Face",
                                           "TT_New_Instance",
                                           "TT_Set_Instance_Resolutions",
                                           "TT_Set_Instance_CharSizes"));

// The point arithmetic divides by the resolution: without one there is no
// size to ask for.
TEST_F(TextOutCall, ResolutionOfZeroIsRefusedBeforeTheEngineStarts) {
  dpi = 0;
  EXPECT_EQ(ecTextOut(0, 0, 24, kFont, "A"), -1);
  EXPECT_EQ(ecTextOutRW(0, 0, 24, kFont, L"A", 24, 90), -1);
  EXPECT_EQ(engine_calls().calls("TT_Init_FreeType"), 0);
  EXPECT_TRUE(printer_.records().empty());
}

// Sizes at the ends of the int range must neither overflow the point
// arithmetic nor crash: a negative size, or one no font can be drawn at,
// fails the call, and nothing reaches the printer.
TEST_F(TextOutCall, ExtremeSizesFailCleanly) {
  struct Row {
    int dpi, height, width;
  };
  const Row rows[] = {{96, INT_MAX, INT_MAX},
                      {96, INT_MIN, INT_MIN},
                      {1, INT_MAX, 24},
                      {96, 24, INT_MIN},
                      {96, -1, 24}};
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << row.height << "x" << row.width
                                      << " at " << row.dpi << " dpi");
    dpi = row.dpi;
    EXPECT_EQ(ecTextOutR(0, 0, row.height, kFont, "A", row.width, 90), -1);
    EXPECT_TRUE(printer_.records().empty());
  }
  dpi = 96;
  EXPECT_EQ(ecTextOut(0, 0, 24, kFont, "A"), 1);
}

// The rasteriser prints nothing of its own: failed calls stay silent even
// with the debug switch on (which makes the transport speak when sending).
TEST_F(TextOutCall, CallsPrintNothingOfTheirOwn) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ecTextOut(0, 0, 24, kFont, "A");
  smooth = 1;
  ecTextOutRW(0, 0, 24, kFont, L"A", 24, 180);
  PeluDebug = 1;
  ecTextOutR(0, 0, 24, "/nonexistent/font.ttf", "A", 24, 90);
  ecTextOutW(0, 0, 24, Fixture_Font("units_per_em_0.ttf").c_str(), L"A");
  engine_calls().fail = "TT_Init_FreeType";
  ecTextOut(0, 0, 24, kFont, "A");
  PeluDebug = 0;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TextOutCall, GlyphFailuresDoNotFailTheCall) {
  border = 2;
  engine_calls().fail = "TT_New_Glyph";
  ASSERT_EQ(ecTextOut(0, 0, 24, kUnicodeFont.c_str(), "AB"), 1);
  const Graphic blank = Sent();
  EXPECT_EQ(pnm_width, 4);
  EXPECT_EQ(blank.pixels().count(), 0);

  engine_calls().fail = "TT_Load_Glyph";
  EXPECT_EQ(ecTextOutW(0, 0, 24, kUnicodeFont.c_str(), L"AB"), 1);
  EXPECT_EQ(engine_calls().live_glyphs, 0);
}

TEST_F(TextOutCall, FailedUploadIsReportedAfterTheFullTearDown) {
  printer_.close_test_end();
  EXPECT_EQ(ecTextOutR(0, 0, 24, kFont, "A", 24, 270), -1);
  EXPECT_EQ(ecTextOutW(0, 0, 24, kFont, L"A"), -1);
}

TEST_F(TextOutCall, LayoutValuesStayForTheApplication) {
  border = 2;
  ASSERT_EQ(ecTextOut(0, 0, 32, kUnicodeFont.c_str(), "Hi"), 1);
  EXPECT_EQ(pnm_height, 35);
  EXPECT_EQ(pnm_x_shift, 2);
  EXPECT_EQ(pnm_y_shift, 8);
  EXPECT_GT(pnm_width, 4);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(instance, nullptr);
}

// With `smooth` the line is drawn in grey and sent as a 1-bit graphic: the
// same geometry as the plain line and nearly the same pixels.
TEST_F(TextOutCall, GreyLineIsSentAsA1BitGraphic) {
  ASSERT_EQ(ecTextOut(0, 0, 40, kFont, "Smooth"), 1);
  const Graphic plain = Sent();
  smooth = 1;
  ASSERT_EQ(ecTextOut(0, 0, 40, kFont, "Smooth"), 1);
  const Graphic grey = Sent();

  EXPECT_EQ(grey.bytes_per_row, plain.bytes_per_row);
  EXPECT_EQ(grey.rows, plain.rows);
  const Pixels plain_pixels = plain.pixels();
  const Pixels grey_pixels = grey.pixels();
  ASSERT_EQ(grey_pixels.set.size(), plain_pixels.set.size());
  int differing = 0;
  for (size_t i = 0; i < grey_pixels.set.size(); ++i) {
    differing += grey_pixels.set[i] != plain_pixels.set[i];
  }
  RecordProperty("differing_pixels", differing);
  EXPECT_LT(differing, plain_pixels.count() / 5)
      << "plain:\n"
      << Picture(plain_pixels) << "grey:\n"
      << Picture(grey_pixels);

  ASSERT_EQ(ecTextOutR(0, 0, 40, kFont, "Smooth", 40, 90), 1);
  const Graphic turned = Sent();
  const Pixels line = Cropped(grey_pixels, turned.rows);
  EXPECT_EQ(turned.pixels(),
            Turned(line, 90, turned.bytes_per_row * 8, turned.rows));
}

}  // namespace
}  // namespace textout_test
