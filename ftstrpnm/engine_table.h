// The engine's entry points, taken from libttf_x64.so's own handle into one
// table, so that no other object's TT_ names can capture the rasteriser's
// calls: an application that also loads a FreeType 1 library defines every
// one of them, and symbol versions would not keep them apart.
#ifndef PELU_FTSTRPNM_ENGINE_TABLE_H
#define PELU_FTSTRPNM_ENGINE_TABLE_H

#include "tt_engine.h"

namespace pelu {

struct EngineEntryPoints {
  decltype(&TT_Init_FreeType) Init_FreeType;
  decltype(&TT_Done_FreeType) Done_FreeType;
  decltype(&TT_Open_Face) Open_Face;
  decltype(&TT_Close_Face) Close_Face;
  decltype(&TT_Get_Face_Properties) Get_Face_Properties;
  decltype(&TT_New_Instance) New_Instance;
  decltype(&TT_Done_Instance) Done_Instance;
  decltype(&TT_Set_Instance_Resolutions) Set_Instance_Resolutions;
  decltype(&TT_Set_Instance_CharSizes) Set_Instance_CharSizes;
  decltype(&TT_Get_Instance_Metrics) Get_Instance_Metrics;
  decltype(&TT_Get_CharMap_ID) Get_CharMap_ID;
  decltype(&TT_Get_CharMap) Get_CharMap;
  decltype(&TT_Char_Index) Char_Index;
  decltype(&TT_New_Glyph) New_Glyph;
  decltype(&TT_Done_Glyph) Done_Glyph;
  decltype(&TT_Load_Glyph) Load_Glyph;
  decltype(&TT_Get_Glyph_Metrics) Get_Glyph_Metrics;
  decltype(&TT_Get_Glyph_Bitmap) Get_Glyph_Bitmap;
  decltype(&TT_Get_Glyph_Pixmap) Get_Glyph_Pixmap;
};

// The table, looked up once. When the engine or one of its entry points
// cannot be had, every entry fails with TT_Err_Engine_Failure (and
// Char_Index gives glyph 0), so no call can reach a missing function.
const EngineEntryPoints &engine_entry_points();
// nullptr when the table holds the engine's own entry points, else why it
// does not.
const char *engine_unavailable_reason();

// Records why an engine call failed at `step` ("starting the engine") and
// returns -1: PELU_ERR_NO_MEMORY, PELU_ERR_FONT_FORMAT or PELU_ERR_ENGINE.
int fail_engine_call(TT_Error error, const char *step);

}  // namespace pelu

#endif
