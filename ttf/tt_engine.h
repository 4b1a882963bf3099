/*
 * tt_engine.h - the TrueType engine calls offered by libttf_x64.so.
 *
 * A small engine with the classic TT_ interface, built on FreeType 2. The
 * records and handle types are those of pelu_tt.h, which the driver's
 * header pelu.h includes too. Every call returns a TT_Error: 0 on success,
 * one of the TT_Err_ codes below otherwise.
 */
#ifndef PELU_TT_ENGINE_H
#define PELU_TT_ENGINE_H

#include "pelu_tt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TT_ENGINE_API __attribute__((visibility("default")))

/* Load flags of TT_Load_Glyph. */
#define TTLOAD_SCALE_GLYPH 1
#define TTLOAD_HINT_GLYPH 2

/* Error codes (0 is success). */
#define TT_Err_Ok 0
#define TT_Err_Invalid_Handle 1
#define TT_Err_Invalid_Argument 2
#define TT_Err_Out_Of_Memory 3
#define TT_Err_Cannot_Open_File 4
#define TT_Err_Invalid_File_Format 5
#define TT_Err_Invalid_Glyph_Index 6
#define TT_Err_Invalid_CharMap_Index 7
#define TT_Err_Engine_Failure 8
/* A scaled glyph far larger than its size: refused rather than drawn. */
#define TT_Err_Glyph_Too_Large 9

TT_ENGINE_API TT_Error TT_Init_FreeType(TT_Engine *engine);
TT_ENGINE_API TT_Error TT_Done_FreeType(TT_Engine engine);

TT_ENGINE_API TT_Error TT_Open_Face(TT_Engine engine, const char *path,
                                    TT_Face *face);
TT_ENGINE_API TT_Error TT_Close_Face(TT_Face face);
TT_ENGINE_API TT_Error TT_Get_Face_Properties(TT_Face face,
                                              TT_Face_Properties *properties);

TT_ENGINE_API TT_Error TT_New_Instance(TT_Face face, TT_Instance *instance);
TT_ENGINE_API TT_Error TT_Done_Instance(TT_Instance instance);
TT_ENGINE_API TT_Error TT_Set_Instance_Resolutions(TT_Instance instance,
                                                   unsigned short x_dpi,
                                                   unsigned short y_dpi);
/* Character width and height in 26.6 points. */
TT_ENGINE_API TT_Error TT_Set_Instance_CharSizes(TT_Instance instance,
                                                 long char_width,
                                                 long char_height);
TT_ENGINE_API TT_Error TT_Get_Instance_Metrics(TT_Instance instance,
                                               TT_Instance_Metrics *metrics);

TT_ENGINE_API TT_Error TT_Get_CharMap_ID(TT_Face face, unsigned short index,
                                         unsigned short *platform,
                                         unsigned short *encoding);
TT_ENGINE_API TT_Error TT_Get_CharMap(TT_Face face, unsigned short index,
                                      TT_CharMap *charmap);
/* Glyph index of a character code; 0 when the map does not hold it. */
TT_ENGINE_API unsigned short TT_Char_Index(TT_CharMap charmap,
                                           unsigned int code);

TT_ENGINE_API TT_Error TT_New_Glyph(TT_Face face, TT_Glyph *glyph);
TT_ENGINE_API TT_Error TT_Done_Glyph(TT_Glyph glyph);
TT_ENGINE_API TT_Error TT_Load_Glyph(TT_Instance instance, TT_Glyph glyph,
                                     unsigned short glyph_index,
                                     int load_flags);
TT_ENGINE_API TT_Error TT_Get_Glyph_Metrics(TT_Glyph glyph,
                                            TT_Glyph_Metrics *metrics);

/* Draw the glyph with its origin at (x, y), 26.6 pixels from the map's
   bottom-left pixel, y up. The bitmap call ORs 1-bit pixels into the map;
   the pixmap call writes grey levels 0 (background) to TT_PIXMAP_TOP_LEVEL
   over the pixels the glyph covers. */
#define TT_PIXMAP_TOP_LEVEL 4

TT_ENGINE_API TT_Error TT_Get_Glyph_Bitmap(TT_Glyph glyph, TT_Raster_Map *map,
                                           long x, long y);
TT_ENGINE_API TT_Error TT_Get_Glyph_Pixmap(TT_Glyph glyph, TT_Raster_Map *map,
                                           long x, long y);

#ifdef __cplusplus
}
#endif

#endif /* PELU_TT_ENGINE_H */
