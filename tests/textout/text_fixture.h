// What the text-out tests share: the fonts, and a fixture that restores the
// rasteriser's settings and watches the engine calls of each case.
#ifndef PELU_TESTS_TEXTOUT_TEXT_FIXTURE_H
#define PELU_TESTS_TEXTOUT_TEXT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "engine_calls.h"
#include "glyph_set.h"
#include "layout.h"
#include "pelu.h"
#include "text_call.h"
#include "tt_engine.h"

namespace textout_test {

// Fixture fonts: Units_Per_EM 512, Ascender 400, Descender -100, glyph
// index = code - 31 for the codes 32 to 126.
inline std::string Fixture_Font(const std::string &name) {
  return std::string(PELU_FIXTURE_FONT_DIR) + "/" + name;
}
inline const std::string kUnicodeFont = Fixture_Font("cmap_3_1.ttf");
inline const std::string kDejaVuSans =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuBold =
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class TextOutTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_engine_calls(); }
  void TearDown() override {
    EXPECT_EQ(engine_calls().live_objects(), 0)
        << "engines " << engine_calls().live_engines << ", faces "
        << engine_calls().live_faces << ", instances "
        << engine_calls().live_instances << ", glyphs "
        << engine_calls().live_glyphs << " left open";
    EXPECT_EQ(glyphs, nullptr);
    EXPECT_EQ(bit.bitmap, nullptr);
    EXPECT_EQ(r_bit.bitmap, nullptr);
    EXPECT_EQ(small_bit.bitmap, nullptr);
    dpi = 96;
    hinted = 1;
    smooth = 0;
    border = 0;
    reset_engine_calls();
  }
};

// A call's record with the engine started and a face opened at the point
// sizes given, as a text-out call has them before it loads glyphs; its
// settings are the globals' when it is made. Everything the rasteriser then
// makes is released at the end of the scope.
class OpenFace {
 public:
  OpenFace(const std::string &path, int height_points, int width_points)
      : call_(pelu::current_settings()) {
    call_.points = {height_points, width_points};
    engine_started_ = TT_Init_FreeType(&call_.engine) == 0;
    face_open_ = engine_started_ && pelu::Init_Face(call_, path.c_str()) == 0;
  }
  OpenFace(const std::string &path, int points)
      : OpenFace(path, points, points) {}
  ~OpenFace() {
    pelu::Done_Raster_Areas(call_);
    pelu::Done_Glyphs(call_);
    if (face_open_) pelu::Done_Face(call_);
    if (engine_started_) TT_Done_FreeType(call_.engine);
  }
  OpenFace(const OpenFace &) = delete;
  OpenFace &operator=(const OpenFace &) = delete;

  bool is_open() const { return face_open_; }
  pelu::TextCall &call() { return call_; }

 private:
  pelu::TextCall call_;
  bool engine_started_ = false;
  bool face_open_ = false;
};

}  // namespace textout_test

#endif
