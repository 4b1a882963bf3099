// Shared pieces of the engine tests: an engine with one open face and an
// instance, and the font files.
#ifndef PELU_TESTS_TTF_ENGINE_FIXTURE_H
#define PELU_TESTS_TTF_ENGINE_FIXTURE_H

#include "tt_engine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace pelu::test {

inline std::string fixture_font(const std::string &name) {
  return std::string(PELU_FIXTURE_FONTS) + "/" + name;
}

inline const char *dejavu_sans() {
  return PELU_DEJAVU_SANS;
}

// Pixels per em follow from points and resolution: 18 pt at 96 dpi is 24.
constexpr long kPoints18 = 18 * 64;
constexpr unsigned short kDpi = 96;

// An engine, a face and an instance of it at `points` x `points` (26.6) and
// 96 dpi. The engine frees whatever a test leaves open.
class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (engine_ != nullptr) {
      EXPECT_EQ(TT_Done_FreeType(engine_), TT_Err_Ok);
    }
  }

  void StartEngine() { ASSERT_EQ(TT_Init_FreeType(&engine_), TT_Err_Ok); }

  void OpenSized(const std::string &path, long points = kPoints18) {
    StartEngine();
    ASSERT_EQ(TT_Open_Face(engine_, path.c_str(), &face_), TT_Err_Ok) << path;
    ASSERT_EQ(TT_New_Instance(face_, &instance_), TT_Err_Ok);
    ASSERT_EQ(TT_Set_Instance_Resolutions(instance_, kDpi, kDpi), TT_Err_Ok);
    ASSERT_EQ(TT_Set_Instance_CharSizes(instance_, points, points), TT_Err_Ok);
  }

  // A glyph of the face loaded through the instance.
  TT_Glyph Loaded(unsigned short index, int flags) {
    TT_Glyph glyph = nullptr;
    EXPECT_EQ(TT_New_Glyph(face_, &glyph), TT_Err_Ok);
    EXPECT_EQ(TT_Load_Glyph(instance_, glyph, index, flags), TT_Err_Ok)
        << "glyph " << index;
    return glyph;
  }

  // The glyph index of a Unicode code in the face's first Unicode map.
  unsigned short UnicodeIndex(unsigned int code) {
    TT_Face_Properties properties{};
    EXPECT_EQ(TT_Get_Face_Properties(face_, &properties), TT_Err_Ok);
    for (unsigned short i = 0; i < properties.num_CharMaps; ++i) {
      unsigned short platform = 0, encoding = 0;
      EXPECT_EQ(TT_Get_CharMap_ID(face_, i, &platform, &encoding), TT_Err_Ok);
      if ((platform == 3 && encoding == 1) || (platform == 0)) {
        TT_CharMap charmap = nullptr;
        EXPECT_EQ(TT_Get_CharMap(face_, i, &charmap), TT_Err_Ok);
        return TT_Char_Index(charmap, code);
      }
    }
    ADD_FAILURE() << "no Unicode map";
    return 0;
  }

  TT_Engine engine_ = nullptr;
  TT_Face face_ = nullptr;
  TT_Instance instance_ = nullptr;
};

namespace {

// Table rows print as their names in test listings.
template <typename Row>
requires requires(const Row &row) {
  row.name;
}
void PrintTo(const Row &row, std::ostream *out) {
  *out << row.name;
}

}  // namespace

constexpr int kScaled = TTLOAD_SCALE_GLYPH;
constexpr int kHinted = TTLOAD_SCALE_GLYPH | TTLOAD_HINT_GLYPH;

}  // namespace pelu::test

#endif
