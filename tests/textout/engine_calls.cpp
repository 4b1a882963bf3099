// The counting engine's entry points; see engine_calls.h.
#include "engine_calls.h"

#include <dlfcn.h>

#include <cstdlib>

#include "tt_engine.h"

namespace textout_test {

// The function-local static is built on first use and lives to the end of the process, so the
// entry points and the tests read and write one shared record. Nothing locks it.
EngineCalls &engine_calls() {
  static EngineCalls calls;
  return calls;
}

void reset_engine_calls() {
  // Assigning a fresh record also drops the `on_call` hook and sets the live counters to 0. Reset
  // only when no engine object is open: an engine opened before the reset and released after it
  // would leave `live_engines` at -1.
  engine_calls() = EngineCalls{};
}

namespace {

// The real engine, loaded privately beside this one under the same soname.
void *real_engine() {
  // RTLD_LOCAL keeps the real engine's TT_ names out of the global scope, where they would share
  // names with the wrappers below. The handle is never closed, so the function pointers taken from
  // it stay valid.
  static void *const handle = dlopen(PELU_REAL_ENGINE, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) std::abort();
  return handle;
}

// The real engine's definition of a function of the same type.
template <class Function>
Function *real(Function *, const char *name) {
  // The unnamed first parameter only gives the type to cast to; the lookup goes by name in the
  // real engine's handle. A missing symbol aborts here rather than failing later as a call through
  // null.
  void *found = dlsym(real_engine(), name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Function *>(found);
}

// Each entry point looks its counterpart up once, at its first call, and keeps the pointer.
// `&name` is used for its type alone, since calling it could lead back into the wrapper.
#define REAL(name) static auto *const real_##name = real(&name, #name)

// Notes the call; true when this call is to fail.
bool note(const char *name) {
  // The hook runs before the count and the plan are read, so it can still make the very call it is
  // told about fail.
  EngineCalls &calls = engine_calls();
  if (calls.on_call) calls.on_call(name);
  const int made = calls.count[name]++;
  // `made` counts from 0. With `fail_after` 1 and `fail_count` 1, call 0 passes, call 1 fails and
  // call 2 passes again, as 2 - 1 is not below 1. Subtracting avoids the overflow that adding
  // `fail_after` to the default INT_MAX would cause.
  return calls.fail == name && made >= calls.fail_after &&
         made - calls.fail_after < calls.fail_count;
}

// The EngineDoesNotStart row in error_record_test.cpp expects this failure to be reported as error
// 8.
constexpr TT_Error kPlannedFailure = TT_Err_Engine_Failure;

}  // namespace
}  // namespace textout_test

using textout_test::engine_calls;
using textout_test::kPlannedFailure;
using textout_test::note;
using textout_test::real;

extern "C" {

TT_Error TT_Init_FreeType(TT_Engine *engine) {
  REAL(TT_Init_FreeType);
  // A planned failure returns before the real engine is reached, so the output handle is not
  // written and no live object is counted.
  if (note("TT_Init_FreeType")) return kPlannedFailure;
  const TT_Error error = real_TT_Init_FreeType(engine);
  if (error == 0) ++engine_calls().live_engines;
  return error;
}

TT_Error TT_Done_FreeType(TT_Engine engine) {
  REAL(TT_Done_FreeType);
  // The result of `note` is dropped in the release calls: a failure planned for one of them is
  // counted but does not stop the release.
  note("TT_Done_FreeType");
  --engine_calls().live_engines;
  return real_TT_Done_FreeType(engine);
}

TT_Error TT_Open_Face(TT_Engine engine, const char *path, TT_Face *face) {
  REAL(TT_Open_Face);
  if (note("TT_Open_Face")) return kPlannedFailure;
  const TT_Error error = real_TT_Open_Face(engine, path, face);
  // Only a face that was really opened counts, so a missing or refused font file leaves
  // `live_faces` unchanged.
  if (error == 0) ++engine_calls().live_faces;
  return error;
}

TT_Error TT_Close_Face(TT_Face face) {
  REAL(TT_Close_Face);
  note("TT_Close_Face");
  --engine_calls().live_faces;
  return real_TT_Close_Face(face);
}

TT_Error TT_New_Instance(TT_Face face, TT_Instance *instance) {
  REAL(TT_New_Instance);
  if (note("TT_New_Instance")) return kPlannedFailure;
  const TT_Error error = real_TT_New_Instance(face, instance);
  if (error == 0) ++engine_calls().live_instances;
  return error;
}

TT_Error TT_Done_Instance(TT_Instance instance) {
  REAL(TT_Done_Instance);
  note("TT_Done_Instance");
  --engine_calls().live_instances;
  return real_TT_Done_Instance(instance);
}

TT_Error TT_Set_Instance_Resolutions(TT_Instance instance, unsigned short x_dpi,
                                     unsigned short y_dpi) {
  REAL(TT_Set_Instance_Resolutions);
  // Arguments are noted before the failure check, so an attempt that is made to fail is recorded
  // too.
  engine_calls().resolutions.emplace_back(x_dpi, y_dpi);
  if (note("TT_Set_Instance_Resolutions")) return kPlannedFailure;
  return real_TT_Set_Instance_Resolutions(instance, x_dpi, y_dpi);
}

TT_Error TT_Set_Instance_CharSizes(TT_Instance instance, long char_width,
                                   long char_height) {
  REAL(TT_Set_Instance_CharSizes);
  engine_calls().char_sizes.emplace_back(char_width, char_height);
  if (note("TT_Set_Instance_CharSizes")) return kPlannedFailure;
  return real_TT_Set_Instance_CharSizes(instance, char_width, char_height);
}

TT_Error TT_Get_CharMap(TT_Face face, unsigned short index,
                        TT_CharMap *charmap) {
  REAL(TT_Get_CharMap);
  // This call and TT_Char_Index ignore a planned failure; they only count, run the hook and record
  // their argument.
  note("TT_Get_CharMap");
  engine_calls().charmap_indices.push_back(index);
  return real_TT_Get_CharMap(face, index, charmap);
}

unsigned short TT_Char_Index(TT_CharMap charmap, unsigned int code) {
  REAL(TT_Char_Index);
  note("TT_Char_Index");
  engine_calls().char_codes.push_back(code);
  return real_TT_Char_Index(charmap, code);
}

TT_Error TT_New_Glyph(TT_Face face, TT_Glyph *glyph) {
  REAL(TT_New_Glyph);
  if (note("TT_New_Glyph")) return kPlannedFailure;
  const TT_Error error = real_TT_New_Glyph(face, glyph);
  if (error == 0) ++engine_calls().live_glyphs;
  return error;
}

TT_Error TT_Done_Glyph(TT_Glyph glyph) {
  REAL(TT_Done_Glyph);
  note("TT_Done_Glyph");
  --engine_calls().live_glyphs;
  return real_TT_Done_Glyph(glyph);
}

TT_Error TT_Load_Glyph(TT_Instance instance, TT_Glyph glyph,
                       unsigned short glyph_index, int load_flags) {
  REAL(TT_Load_Glyph);
  engine_calls().glyph_indices.push_back(glyph_index);
  engine_calls().load_flags.push_back(load_flags);
  if (note("TT_Load_Glyph")) return kPlannedFailure;
  return real_TT_Load_Glyph(instance, glyph, glyph_index, load_flags);
}

TT_Error TT_Get_Glyph_Pixmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  REAL(TT_Get_Glyph_Pixmap);
  note("TT_Get_Glyph_Pixmap");
  engine_calls().pixmap_offsets.emplace_back(x, y);
  if (const int level = engine_calls().pixmap_stamp; level != 0) {
    // The index is the first byte of the last row: with 10 rows of 20 columns, 9 * 20 = 180. The
    // map needs a buffer and at least one row. The cast makes the product a long, and the rest of
    // the map is left as the caller had it.
    map->bitmap[static_cast<long>(map->rows - 1) * map->cols] =
        static_cast<unsigned char>(level);
    return 0;
  }
  return real_TT_Get_Glyph_Pixmap(glyph, map, x, y);
}

// The calls that are only handed on, so that the counting engine offers
// every entry point the rasteriser takes.
TT_Error TT_Get_Face_Properties(TT_Face face, TT_Face_Properties *properties) {
  // These wrappers still count and run the hook, but a failure planned for them has no effect.
  REAL(TT_Get_Face_Properties);
  note("TT_Get_Face_Properties");
  return real_TT_Get_Face_Properties(face, properties);
}

TT_Error TT_Get_Instance_Metrics(TT_Instance instance,
                                 TT_Instance_Metrics *metrics) {
  REAL(TT_Get_Instance_Metrics);
  note("TT_Get_Instance_Metrics");
  return real_TT_Get_Instance_Metrics(instance, metrics);
}

TT_Error TT_Get_CharMap_ID(TT_Face face, unsigned short index,
                           unsigned short *platform, unsigned short *encoding) {
  REAL(TT_Get_CharMap_ID);
  note("TT_Get_CharMap_ID");
  return real_TT_Get_CharMap_ID(face, index, platform, encoding);
}

TT_Error TT_Get_Glyph_Metrics(TT_Glyph glyph, TT_Glyph_Metrics *metrics) {
  REAL(TT_Get_Glyph_Metrics);
  note("TT_Get_Glyph_Metrics");
  return real_TT_Get_Glyph_Metrics(glyph, metrics);
}

TT_Error TT_Get_Glyph_Bitmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  REAL(TT_Get_Glyph_Bitmap);
  note("TT_Get_Glyph_Bitmap");
  return real_TT_Get_Glyph_Bitmap(glyph, map, x, y);
}

}  // extern "C"
