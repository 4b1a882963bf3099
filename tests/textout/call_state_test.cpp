// What a text-out call reads from the exported globals and what it leaves
// in them: the settings count as they stand when the call begins, and the
// results appear when it ends, as far as the call got.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "printer_peer.h"
#include "text_fixture.h"
#include "row_name.h"

namespace textout_test {
namespace {

const char *const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The exported results, saved at the start of a case and put back at its
// end, so that a case may fill them with marks.
class SavedResults {
 public:
  SavedResults()
      : points_{ptsize, ptsizeW},
        properties_(properties),
        layout_{pnm_width, pnm_height, pnm_x_shift, pnm_y_shift},
        line_(bit),
        work_(small_bit),
        turned_(r_bit) {}
  ~SavedResults() {
    ptsize = points_[0];
    ptsizeW = points_[1];
    properties = properties_;
    pnm_width = layout_[0];
    pnm_height = layout_[1];
    pnm_x_shift = layout_[2];
    pnm_y_shift = layout_[3];
    bit = line_;
    small_bit = work_;
    r_bit = turned_;
  }
  SavedResults(const SavedResults &) = delete;
  SavedResults &operator=(const SavedResults &) = delete;

 private:
  int points_[2];
  TT_Face_Properties properties_;
  int layout_[4];
  TT_Raster_Map line_, work_, turned_;
};

constexpr int kMark = -99;
constexpr unsigned short kGlyphCountMark = 0xFFFF;

void Mark_Results() {
  ptsize = ptsizeW = kMark;
  properties = TT_Face_Properties{kGlyphCountMark, 0, nullptr, nullptr};
  pnm_width = pnm_height = pnm_x_shift = pnm_y_shift = kMark;
  bit.rows = small_bit.rows = r_bit.rows = kMark;
}

class CallState : public TextOutTest {
 protected:
  SavedResults saved_;
  pelu::test::RecordChannel printer_;
};

struct LeftBehindCase {
  const char *name;
  std::function<void(pelu::test::RecordChannel &)> prepare;
  int height;
  std::string font;
  int rotation;
  // Which results the call leaves: the point sizes, the face's properties,
  // the layout values with the line image, the turned image.
  bool sizes, face_properties, line, turned;
};
void PrintTo(const LeftBehindCase &row, std::ostream *out) {
  *out << row.name;
}

class LeftBehind : public CallState,
                   public ::testing::WithParamInterface<LeftBehindCase> {};

TEST_P(LeftBehind, CallLeavesTheResultsOfTheStepsItReached) {
  const LeftBehindCase &row = GetParam();
  row.prepare(printer_);
  Mark_Results();
  ecTextOutR(0, 0, row.height, row.font.c_str(), "Ab", row.height,
             row.rotation);

  EXPECT_EQ(ptsize != kMark, row.sizes);
  EXPECT_EQ(ptsizeW != kMark, row.sizes);
  EXPECT_EQ(properties.num_Glyphs != kGlyphCountMark, row.face_properties);
  EXPECT_EQ(pnm_width != kMark, row.line);
  EXPECT_EQ(pnm_height != kMark, row.line);
  EXPECT_EQ(pnm_x_shift != kMark, row.line);
  EXPECT_EQ(pnm_y_shift != kMark, row.line);
  EXPECT_EQ(bit.rows != kMark, row.line);
  EXPECT_EQ(small_bit.rows, kMark) << "the line was drawn in 1 bit";
  EXPECT_EQ(r_bit.rows != kMark, row.turned);
  // No engine object and no image buffer outlives a call.
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(face, nullptr);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(glyphs, nullptr);
  EXPECT_EQ(bit.bitmap, nullptr);
  EXPECT_EQ(r_bit.bitmap, nullptr);
}

void Nothing(pelu::test::RecordChannel &) {}
std::function<void(pelu::test::RecordChannel &)> Failing(const char *call) {
  return [call](pelu::test::RecordChannel &) { engine_calls().fail = call; };
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LeftBehind,
    ::testing::Values(
        LeftBehindCase{"no_resolution",
                       [](pelu::test::RecordChannel &) { dpi = 0; }, 24, kFont,
                       90, false, false, false, false},
        LeftBehindCase{"negative_size", Nothing, -1, kFont, 90, false, false,
                       false, false},
        LeftBehindCase{"engine_does_not_start", Failing("TT_Init_FreeType"), 24,
                       kFont, 90, true, false, false, false},
        LeftBehindCase{"missing_font", Nothing, 24, "/nonexistent/font.ttf", 90,
                       true, false, false, false},
        LeftBehindCase{"no_instance", Failing("TT_New_Instance"), 24, kFont, 90,
                       true, true, false, false},
        LeftBehindCase{"size_refused", Failing("TT_Set_Instance_CharSizes"), 24,
                       kFont, 90, true, true, false, false},
        LeftBehindCase{"line_too_large",
                       [](pelu::test::RecordChannel &) { border = 100000; }, 24,
                       kFont, 90, true, true, true, false},
        LeftBehindCase{"upload_fails",
                       [](pelu::test::RecordChannel &printer) {
                         printer.close_test_end();
                       },
                       24, kFont, 90, true, true, true, true},
        LeftBehindCase{"sent_as_drawn", Nothing, 24, kFont, 0, true, true, true,
                       false},
        LeftBehindCase{"sent_turned", Nothing, 24, kFont, 180, true, true, true,
                       true}),
    pelu::test::row_name);

// With grey drawing the work map is left too, described as set up.
TEST_F(CallState, GreyCallLeavesItsWorkMap) {
  smooth = 1;
  Mark_Results();
  ASSERT_EQ(ecTextOut(0, 0, 24, kFont, "Ab"), 1);
  EXPECT_EQ(small_bit.rows, pnm_height);
  EXPECT_EQ(small_bit.cols, small_bit.width);
  EXPECT_EQ(small_bit.bitmap, nullptr);
}

// Settings changed while a call runs (here from inside the engine, where a
// callback of the application could do it) wait for the next call.
TEST_F(CallState, SettingsAreReadAsTheCallBegins) {
  ASSERT_EQ(ecTextOutR(0, 0, 32, kFont, "Hi", 28, 90), 1);
  const auto undisturbed = printer_.records();
  engine_calls().on_call = [](const std::string &name) {
    if (name != "TT_Open_Face") return;
    dpi = 300;
    hinted = 0;
    smooth = 1;
    border = 7;
  };
  Mark_Results();
  ASSERT_EQ(ecTextOutR(0, 0, 32, kFont, "Hi", 28, 90), 1);
  engine_calls().on_call = nullptr;
  EXPECT_EQ(printer_.records(), undisturbed);
  EXPECT_EQ(ptsize, 24);
  EXPECT_EQ(pnm_x_shift, 0);
  EXPECT_EQ(small_bit.rows, kMark) << "the line was drawn in 1 bit";
}

// While a call draws, the globals still hold what the call before left.
TEST_F(CallState, ResultsAppearWhenTheCallEnds) {
  ASSERT_EQ(ecTextOut(0, 0, 24, kFont, "A"), 1);
  const int earlier_points = ptsize;
  const int earlier_width = pnm_width;
  int points_seen = 0;
  int width_seen = 0;
  const unsigned char *line_seen = nullptr;
  engine_calls().on_call = [&](const std::string &name) {
    if (name != "TT_Get_Glyph_Bitmap") return;
    points_seen = ptsize;
    width_seen = pnm_width;
    line_seen = bit.bitmap;
  };
  ASSERT_EQ(ecTextOut(0, 0, 40, kFont, "AAA"), 1);
  engine_calls().on_call = nullptr;
  EXPECT_EQ(points_seen, earlier_points);
  EXPECT_EQ(width_seen, earlier_width);
  EXPECT_EQ(line_seen, nullptr);
  EXPECT_EQ(ptsize, 30);
  EXPECT_GT(pnm_width, earlier_width);
}

}  // namespace
}  // namespace textout_test
