/* A stand-in libttf_x64.so for the working directory of the run-path test:
 * every call fails, so a text-out call through it returns -1. Built with
 * PARTIAL_ENGINE it also lacks TT_Get_Glyph_Pixmap, like an engine of
 * another version. */
#include "tt_engine.h"

/* This one value is the answer of each entry point that returns a TT_Error, so whichever of them a
   caller checks first stops it. It is nonzero, because 0 means success in this interface. Being a
   C file, the names stay unmangled and can be found by plain symbol name. */
#define DECOY_FAILS TT_Err_Engine_Failure

/* Nothing is stored in *engine, so the caller's handle keeps its earlier content and must not be
   used after the error. A caller that starts here and checks the result gets no further. */
TT_Error TT_Init_FreeType(TT_Engine *engine) {
  (void)engine;
  return DECOY_FAILS;
}
TT_Error TT_Done_FreeType(TT_Engine engine) {
  (void)engine;
  return DECOY_FAILS;
}
/* The casts to void only mark the parameters as used. The path is not opened, so an existing font
   fails just like a missing one. */
TT_Error TT_Open_Face(TT_Engine engine, const char *path, TT_Face *face) {
  (void)engine, (void)path, (void)face;
  return DECOY_FAILS;
}
TT_Error TT_Close_Face(TT_Face face) {
  (void)face;
  return DECOY_FAILS;
}
TT_Error TT_Get_Face_Properties(TT_Face face, TT_Face_Properties *properties) {
  (void)face, (void)properties;
  return DECOY_FAILS;
}
TT_Error TT_New_Instance(TT_Face face, TT_Instance *instance) {
  (void)face, (void)instance;
  return DECOY_FAILS;
}
TT_Error TT_Done_Instance(TT_Instance instance) {
  (void)instance;
  return DECOY_FAILS;
}
TT_Error TT_Set_Instance_Resolutions(TT_Instance instance, unsigned short x_dpi,
                                     unsigned short y_dpi) {
  (void)instance, (void)x_dpi, (void)y_dpi;
  return DECOY_FAILS;
}
TT_Error TT_Set_Instance_CharSizes(TT_Instance instance, long char_width,
                                   long char_height) {
  (void)instance, (void)char_width, (void)char_height;
  return DECOY_FAILS;
}
/* The metrics structure is left as the caller had it, so its fields mean nothing after this call. */
TT_Error TT_Get_Instance_Metrics(TT_Instance instance,
                                 TT_Instance_Metrics *metrics) {
  (void)instance, (void)metrics;
  return DECOY_FAILS;
}
TT_Error TT_Get_CharMap_ID(TT_Face face, unsigned short index,
                           unsigned short *platform, unsigned short *encoding) {
  (void)face, (void)index, (void)platform, (void)encoding;
  return DECOY_FAILS;
}
TT_Error TT_Get_CharMap(TT_Face face, unsigned short index,
                        TT_CharMap *charmap) {
  (void)face, (void)index, (void)charmap;
  return DECOY_FAILS;
}
/* The return type is a glyph index and has no room for an error code. Index 0 is the missing glyph
   in TrueType fonts. */
unsigned short TT_Char_Index(TT_CharMap charmap, unsigned int code) {
  (void)charmap, (void)code;
  return 0;
}
TT_Error TT_New_Glyph(TT_Face face, TT_Glyph *glyph) {
  (void)face, (void)glyph;
  return DECOY_FAILS;
}
TT_Error TT_Done_Glyph(TT_Glyph glyph) {
  (void)glyph;
  return DECOY_FAILS;
}
TT_Error TT_Load_Glyph(TT_Instance instance, TT_Glyph glyph,
                       unsigned short glyph_index, int load_flags) {
  (void)instance, (void)glyph, (void)glyph_index, (void)load_flags;
  return DECOY_FAILS;
}
TT_Error TT_Get_Glyph_Metrics(TT_Glyph glyph, TT_Glyph_Metrics *metrics) {
  (void)glyph, (void)metrics;
  return DECOY_FAILS;
}
TT_Error TT_Get_Glyph_Bitmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  (void)glyph, (void)map, (void)x, (void)y;
  return DECOY_FAILS;
}
#ifndef PARTIAL_ENGINE
/* With PARTIAL_ENGINE defined this symbol is absent from the library, so a lookup by name fails
   for it while the other names still resolve. */
TT_Error TT_Get_Glyph_Pixmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  (void)glyph, (void)map, (void)x, (void)y;
  return DECOY_FAILS;
}
#endif
