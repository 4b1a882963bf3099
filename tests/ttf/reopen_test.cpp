// Opening a font file again after it changed on disk: the engine keeps
// recently opened files mapped, and a new face must still read the file as
// it is now, while a face already open keeps reading what it opened.
#include "engine_fixture.h"
#include "row_name.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace pelu::test {
namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and writes: the same file (inode) with new content.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes a new file and renames it over `path`: another file at the path.
void replace_file(const std::string &path, const std::string &bytes) {
  const std::string fresh = path + ".new";
  write_file(fresh, bytes);
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

unsigned read_u16(const std::string &bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes[at]) << 8 |
         static_cast<unsigned char>(bytes[at + 1]);
}

// DejaVu Sans with another unitsPerEm in its head table, so that which
// file a face read shows in its properties.
std::string dejavu_with_units_per_em(std::uint16_t units_per_em) {
  std::string font = read_file(dejavu_sans());
  const unsigned tables = read_u16(font, 4);
  for (unsigned t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * t;
    if (font.compare(record, 4, "head") != 0) continue;
    const std::size_t head =
        read_u16(font, record + 8) << 16 | read_u16(font, record + 10);
    font[head + 18] = static_cast<char>(units_per_em >> 8);
    font[head + 19] = static_cast<char>(units_per_em & 0xFF);
  }
  return font;
}

unsigned short units_per_em(TT_Face face) {
  TT_Face_Properties properties{};
  EXPECT_EQ(TT_Get_Face_Properties(face, &properties), TT_Err_Ok);
  return properties.header->Units_Per_EM;
}

// Whether the face still loads the outline of a glyph from its file.
bool loads_a_glyph(TT_Face face) {
  TT_Instance instance = nullptr;
  TT_Glyph glyph = nullptr;
  bool loaded =
      TT_New_Instance(face, &instance) == TT_Err_Ok &&
      TT_Set_Instance_CharSizes(instance, kPoints18, kPoints18) == TT_Err_Ok &&
      TT_New_Glyph(face, &glyph) == TT_Err_Ok &&
      TT_Load_Glyph(instance, glyph, 36,
                    TTLOAD_SCALE_GLYPH | TTLOAD_HINT_GLYPH) == TT_Err_Ok;
  TT_Glyph_Metrics metrics{};
  loaded = loaded && TT_Get_Glyph_Metrics(glyph, &metrics) == TT_Err_Ok &&
           metrics.bbox.xMax > metrics.bbox.xMin;
  if (glyph != nullptr) TT_Done_Glyph(glyph);
  if (instance != nullptr) TT_Done_Instance(instance);
  return loaded;
}

enum class Change { kNone, kRewrite, kRewriteLonger, kRename, kRemove, kText };

struct ReopenCase {
  const char *name;
  Change change;
  // Whether the first face stays open across the change. A file rewritten
  // in place is under any face reading it, so those rows close it first.
  bool first_stays_open;
  TT_Error expected;
  unsigned short expected_units_per_em;  // of the second face, when opened
};

class ReopenTest : public EngineTest,
                   public ::testing::WithParamInterface<ReopenCase> {
 protected:
  void TearDown() override {
    std::remove(path_.c_str());
    EngineTest::TearDown();
  }

  void change_file(Change change) {
    switch (change) {
      case Change::kNone:
        break;
      case Change::kRewrite:
        write_file(path_, dejavu_with_units_per_em(1000));
        break;
      case Change::kRewriteLonger:
        write_file(path_, dejavu_with_units_per_em(1024) + std::string(64, 0));
        break;
      case Change::kRename:
        replace_file(path_, dejavu_with_units_per_em(4096));
        break;
      case Change::kRemove:
        ASSERT_EQ(std::remove(path_.c_str()), 0);
        break;
      case Change::kText:
        replace_file(path_, "This is plain text, not a font.\n");
        break;
    }
  }

  const std::string path_ = ::testing::TempDir() + "pelu_ttf_reopen_" +
                            GetParam().name + "_" + std::to_string(::getpid()) +
                            ".ttf";
};

TEST_P(ReopenTest, NewFaceReadsTheFileAsItIsNow) {
  const ReopenCase &row = GetParam();
  write_file(path_, read_file(dejavu_sans()));
  StartEngine();
  ASSERT_EQ(TT_Open_Face(engine_, path_.c_str(), &face_), TT_Err_Ok);
  ASSERT_EQ(units_per_em(face_), 2048);
  if (!row.first_stays_open) {
    ASSERT_EQ(TT_Close_Face(face_), TT_Err_Ok);
    face_ = nullptr;
  }
  change_file(row.change);

  TT_Face second = nullptr;
  ASSERT_EQ(TT_Open_Face(engine_, path_.c_str(), &second), row.expected);
  if (second != nullptr) {
    EXPECT_EQ(units_per_em(second), row.expected_units_per_em);
    EXPECT_TRUE(loads_a_glyph(second));
  }
  if (face_ != nullptr) {
    EXPECT_TRUE(loads_a_glyph(face_)) << "the open face lost its file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ReopenTest,
    ::testing::Values(
        ReopenCase{"unchanged", Change::kNone, true, TT_Err_Ok, 2048},
        ReopenCase{"rewritten_same_size", Change::kRewrite, false, TT_Err_Ok,
                   1000},
        ReopenCase{"rewritten_longer", Change::kRewriteLonger, false, TT_Err_Ok,
                   1024},
        ReopenCase{"renamed_over", Change::kRename, true, TT_Err_Ok, 4096},
        ReopenCase{"removed", Change::kRemove, true, TT_Err_Cannot_Open_File,
                   0},
        ReopenCase{"replaced_by_text", Change::kText, true,
                   TT_Err_Invalid_File_Format, 0}),
    pelu::test::row_name);

// More fonts than the engine keeps mapped, all open at once: each face
// reads its own file, and so does each face opened again afterwards.
TEST_F(EngineTest, ManyFontFilesEachReadTheirOwn) {
  constexpr int kFiles = 12;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(::testing::TempDir() + "pelu_ttf_many_" +
                    std::to_string(i) + "_" + std::to_string(::getpid()) +
                    ".ttf");
    write_file(paths.back(), dejavu_with_units_per_em(1000 + i));
  }
  StartEngine();
  std::vector<TT_Face> faces(kFiles, nullptr);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      TT_Face &face = faces[i];
      if (face != nullptr) {
        EXPECT_TRUE(loads_a_glyph(face)) << paths[i];
        TT_Close_Face(face);
      }
      ASSERT_EQ(TT_Open_Face(engine_, paths[i].c_str(), &face), TT_Err_Ok);
      EXPECT_EQ(units_per_em(face), 1000 + i) << paths[i];
    }
  }
  for (const std::string &path : paths) std::remove(path.c_str());
  for (TT_Face face : faces) EXPECT_TRUE(loads_a_glyph(face));
}

}  // namespace
}  // namespace pelu::test
