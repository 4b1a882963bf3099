// A font file from arbitrary bytes, through the TT_ engine layer (faces,
// character maps, instances, glyph loading, metrics, 1-bit and grey
// drawing) and then through one text-out call that renders, turns and
// uploads a line with it. A font that FreeType accepts must never make the
// layer or the rasteriser read or write out of bounds, leak or hang.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pelu.h"
#include "printer_peer.h"
#include "tt_engine.h"

namespace {

// The text-out calls take a path: every input goes to one temporary file.
class FontFile {
 public:
  FontFile() {
    char name[] = "/tmp/pelu-font-fuzz-XXXXXX";
    descriptor_ = mkstemp(name);
    if (descriptor_ < 0) {
      std::perror("mkstemp");
      std::abort();
    }
    path_ = name;
  }
  ~FontFile() {
    close(descriptor_);
    unlink(path_.c_str());
  }

  const char *write(const std::uint8_t *data, std::size_t size) {
    if (ftruncate(descriptor_, 0) != 0 ||
        pwrite(descriptor_, data, size, 0) != static_cast<ssize_t>(size)) {
      std::perror("font file");
      std::abort();
    }
    return path_.c_str();
  }

 private:
  int descriptor_ = -1;
  std::string path_;
};

// A map with a buffer of its own, cleared.
struct Map {
  Map(int width, int rows, bool grey) {
    map.rows = rows;
    map.width = width;
    map.cols = grey ? width : (width + 7) / 8;
    map.flow = TT_Flow_Down;
    map.size = static_cast<long>(map.rows) * map.cols;
    pixels.assign(static_cast<std::size_t>(map.size), 0);
    map.bitmap = pixels.data();
  }
  TT_Raster_Map map{};
  std::vector<unsigned char> pixels;
};

void exercise_glyphs(TT_Face face, TT_Instance instance,
                     const TT_Face_Properties &properties) {
  Map mono(64, 64, false), grey(64, 64, true);
  const int count = properties.num_Glyphs < 24 ? properties.num_Glyphs : 24;
  for (int index = 0; index < count; ++index) {
    TT_Glyph glyph = nullptr;
    if (TT_New_Glyph(face, &glyph) != 0) continue;
    const int flags = TTLOAD_SCALE_GLYPH | (index % 2 ? TTLOAD_HINT_GLYPH : 0);
    if (TT_Load_Glyph(instance, glyph, static_cast<unsigned short>(index),
                      flags) == 0) {
      TT_Glyph_Metrics metrics;
      TT_Get_Glyph_Metrics(glyph, &metrics);
      TT_Get_Glyph_Bitmap(glyph, &mono.map, 8 * 64, 8 * 64);
      TT_Get_Glyph_Pixmap(glyph, &grey.map, -metrics.bbox.xMin,
                          -metrics.bbox.yMin);
    }
    TT_Done_Glyph(glyph);
  }
}

void exercise_charmaps(TT_Face face, const TT_Face_Properties &properties) {
  for (unsigned short index = 0; index < properties.num_CharMaps && index < 8;
       ++index) {
    unsigned short platform = 0, encoding = 0;
    TT_Get_CharMap_ID(face, index, &platform, &encoding);
    TT_CharMap charmap = nullptr;
    if (TT_Get_CharMap(face, index, &charmap) != 0) continue;
    for (unsigned code : {0u, 32u, 65u, 0xe9u, 0x20acu, 0x10ffffu})
      (void)TT_Char_Index(charmap, code);
  }
}

void exercise_engine(const char *path) {
  TT_Engine engine_here = nullptr;
  if (TT_Init_FreeType(&engine_here) != 0) return;
  TT_Face face_here = nullptr;
  if (TT_Open_Face(engine_here, path, &face_here) == 0) {
    TT_Face_Properties properties{};
    TT_Get_Face_Properties(face_here, &properties);
    exercise_charmaps(face_here, properties);
    TT_Instance instance_here = nullptr;
    if (TT_New_Instance(face_here, &instance_here) == 0) {
      if (TT_Set_Instance_Resolutions(instance_here, 96, 96) == 0 &&
          TT_Set_Instance_CharSizes(instance_here, 12 * 64, 12 * 64) == 0) {
        TT_Instance_Metrics metrics;
        TT_Get_Instance_Metrics(instance_here, &metrics);
        exercise_glyphs(face_here, instance_here, properties);
      }
      TT_Done_Instance(instance_here);
    }
    TT_Close_Face(face_here);
  }
  TT_Done_FreeType(engine_here);
}

// One text-out call; which one (and whether grey drawing and a margin are
// on) follows from the input's size, so the font bytes stay the font's.
void text_out(const char *path, std::size_t variant) {
  static const char kNarrow[] = "Label 42, \xe9t\xe9 ~^{}|";
  static const wchar_t kWide[] = L"Wide \x20ac \x4e2d A";
  smooth = variant & 1;
  border = variant & 2 ? 3 : 0;
  switch (variant % 5) {
    case 0:
      (void)ecTextOut(10, 20, 24, path, kNarrow);
      break;
    case 1:
      (void)ecTextOutR(10, 20, 24, path, kNarrow, 16, 90);
      break;
    case 2:
      (void)ecTextOutR(10, 20, 18, path, kNarrow, 30, 180);
      break;
    case 3:
      (void)ecTextOutRW(10, 20, 24, path, kWide, 24, 270);
      break;
    default:
      (void)ecTextOutW(10, 20, 20, path, kWide);
      break;
  }
  smooth = 0;
  border = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static FontFile file;
  static pelu::test::RecordChannel sink;  // the uploads go here
  const char *path = file.write(data, size);
  exercise_engine(path);
  text_out(path, size);
  (void)sink.records();
  return 0;
}
