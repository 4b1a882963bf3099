// Starting and ending the engine: one FreeType 2 library per engine.
#include "tt_engine.h"

#include "errors.h"
#include "records.h"

#include FT_DRIVER_H
#include FT_MODULE_H

namespace pelu::ttf {
namespace {

// The classic TrueType interpreter gives the crisp 1-bit hinting that thermal
// printing wants; later interpreters hint for grey subpixel output.
TT_Error select_classic_interpreter(FT_Library library) {
  FT_UInt version = TT_INTERPRETER_VERSION_35;
  return from_freetype(
      FT_Property_Set(library, "truetype", "interpreter-version", &version));
}

// FreeType 2 starts a library even when memory runs out while it adds its
// default modules; it only leaves the module out. A library without the font
// drivers and renderers that text-out uses is refused as out of memory.
bool has_needed_modules(FT_Library library) {
  for (const char *name : {"sfnt", "truetype", "cff", "psnames", "pshinter",
                           "raster1", "smooth"}) {
    if (FT_Get_Module(library, name) == nullptr) return false;
  }
  return true;
}

TT_Error init_engine(TT_Engine *engine) {
  if (engine == nullptr) return TT_Err_Invalid_Argument;
  *engine = nullptr;
  std::unique_ptr<TTL_EngineRec_> record(new (std::nothrow) TTL_EngineRec_);
  if (!record) return TT_Err_Out_Of_Memory;
  FT_Library library = nullptr;
  if (FT_Error error = FT_Init_FreeType(&library)) return from_freetype(error);
  record->library.reset(library);
  if (!has_needed_modules(library)) return TT_Err_Out_Of_Memory;
  if (TT_Error error = select_classic_interpreter(library)) return error;
  *engine = record.release();
  return TT_Err_Ok;
}

}  // namespace
}  // namespace pelu::ttf

extern "C" {

TT_Error TT_Init_FreeType(TT_Engine *engine) {
  return pelu::ttf::guarded([&] { return pelu::ttf::init_engine(engine); });
}

TT_Error TT_Done_FreeType(TT_Engine engine) {
  if (engine == nullptr) return TT_Err_Invalid_Handle;
  delete engine;
  return TT_Err_Ok;
}

}  // extern "C"
