// Watches the calls that the rasteriser makes into the engine layer. A
// counting engine, a shared library under the engine's soname that the test
// binaries load where libttf_x64.so would be, defines the TT_ entry points;
// each one notes its call and hands it on to the real engine (opened by its
// path), or fails it when a test asks so.
#ifndef PELU_TESTS_TEXTOUT_ENGINE_CALLS_H
#define PELU_TESTS_TEXTOUT_ENGINE_CALLS_H

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace textout_test {

struct EngineCalls {
  // Calls made, by function name (failed ones included).
  std::map<std::string, int> count;
  // Objects the engine created and that are not released yet.
  int live_engines = 0;
  int live_faces = 0;
  int live_instances = 0;
  int live_glyphs = 0;

  // The function that fails (returns an error without reaching the engine)
  // for `fail_count` calls once `fail_after` of its calls have gone
  // through; empty: none fails.
  std::string fail;
  int fail_after = 0;
  int fail_count = std::numeric_limits<int>::max();

  std::vector<unsigned short> charmap_indices;  // TT_Get_CharMap
  std::vector<unsigned int> char_codes;         // TT_Char_Index
  std::vector<unsigned short> glyph_indices;    // TT_Load_Glyph
  std::vector<int> load_flags;                  // TT_Load_Glyph
  std::vector<std::pair<unsigned, unsigned>> resolutions;
  std::vector<std::pair<long, long>> char_sizes;
  std::vector<std::pair<long, long>> pixmap_offsets;  // TT_Get_Glyph_Pixmap

  // Runs at every call, before it is handed on, with the function's name;
  // empty: nothing runs.
  std::function<void(const std::string &)> on_call;

  // Instead of drawing, the pixmap call sets the work map's bottom-left
  // pixel to this level (0: draw normally).
  int pixmap_stamp = 0;

  int live_objects() const {
    return live_engines + live_faces + live_instances + live_glyphs;
  }
  int calls(const std::string &name) const {
    const auto found = count.find(name);
    return found == count.end() ? 0 : found->second;
  }
};

#define COUNTING_ENGINE_API __attribute__((visibility("default")))

COUNTING_ENGINE_API EngineCalls &engine_calls();
// Forgets every note and every planned failure.
COUNTING_ENGINE_API void reset_engine_calls();

}  // namespace textout_test

#endif
