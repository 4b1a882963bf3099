/* A second library of the program, defining more of libpelu's names: the
 * builders the short forms and text-out use, the side and USB calls, and
 * every TT_ entry point, as a FreeType 1 library loaded beside libpelu
 * would. Each notes its call (own_names.c) and fails. */
#include <stddef.h>

#include "own_names.h"
#include "tt_engine.h"

/* Non-zero because FreeType 1 reports success as 0: a caller that reaches one of these TT_
   functions sees its call fail. */
#define OWN_FAILURE 8

/* C symbols carry no parameter types, so the name alone decides whether a call lands here. pelu.h
   is not included, so the compiler does not compare this signature with the library's declaration,
   and a change to either has to be carried over by hand. */
int Bar(const char *s1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
        const char *s9) {
  (void)s1, (void)n2, (void)n3, (void)n4, (void)n5, (void)n6, (void)n7;
  (void)n8, (void)s9;
  /* The note is what gives the call away even when the caller ignores the result: wire_program.c
     asks own_names_called() at its end and exits with 3 if it is non-zero. */
  own_name_called("Bar");
  return -1;
}
/* Fails before any line or data is sent, so a QR code routed here would also be absent from the
   wire. */
int Bar_QRcode(int n1, int n2, int n3, int n4, const char *s5, int n6, int n7,
               int count, int n9, const char *data) {
  (void)n1, (void)n2, (void)n3, (void)n4, (void)s5, (void)n6, (void)n7;
  (void)count, (void)n9, (void)data;
  own_name_called("Bar_QRcode");
  return -1;
}
int InternalFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8) {
  (void)s1, (void)n2, (void)n3, (void)n4, (void)n5, (void)n6, (void)s7;
  (void)s8;
  own_name_called("InternalFont_TextOut");
  return -1;
}
int DownloadFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8) {
  (void)s1, (void)n2, (void)n3, (void)n4, (void)n5, (void)n6, (void)s7;
  (void)s8;
  own_name_called("DownloadFont_TextOut");
  return -1;
}
int TrueTypeFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8, int n9,
                         const char *s10) {
  (void)s1, (void)n2, (void)n3, (void)n4, (void)n5, (void)n6, (void)s7;
  (void)s8, (void)n9, (void)s10;
  own_name_called("TrueTypeFont_TextOut");
  return -1;
}
/* Takes no bytes and reports -1. */
int writeUSB(const unsigned char *data, size_t length) {
  (void)data, (void)length;
  own_name_called("writeUSB");
  return -1;
}
/* The buffer stays as the caller left it; only the -1 says that nothing was read. */
int readUSB(unsigned char *buffer, int size) {
  (void)buffer, (void)size;
  own_name_called("readUSB");
  return -1;
}
/* With no result to return, the note is the only trace of this call. */
void UDP_Close(void) {
  own_name_called("UDP_Close");
}
/* Returns 1, unlike the -1 of the functions above, so a caller that tests the result takes its
   non-zero branch. */
int UDP_IsOpened(void) {
  own_name_called("UDP_IsOpened");
  return 1;
}

/* `*engine` is not written, so the caller has no usable engine and must go by the result. The same
   holds for the output arguments of the other TT_ functions below. */
TT_Error TT_Init_FreeType(TT_Engine *engine) {
  (void)engine;
  own_name_called("TT_Init_FreeType");
  return OWN_FAILURE;
}
TT_Error TT_Done_FreeType(TT_Engine engine) {
  (void)engine;
  own_name_called("TT_Done_FreeType");
  return OWN_FAILURE;
}
TT_Error TT_Open_Face(TT_Engine engine, const char *path, TT_Face *face) {
  (void)engine, (void)path, (void)face;
  own_name_called("TT_Open_Face");
  return OWN_FAILURE;
}
TT_Error TT_Close_Face(TT_Face face) {
  (void)face;
  own_name_called("TT_Close_Face");
  return OWN_FAILURE;
}
TT_Error TT_Get_Face_Properties(TT_Face face, TT_Face_Properties *properties) {
  (void)face, (void)properties;
  own_name_called("TT_Get_Face_Properties");
  return OWN_FAILURE;
}
TT_Error TT_New_Instance(TT_Face face, TT_Instance *instance) {
  (void)face, (void)instance;
  own_name_called("TT_New_Instance");
  return OWN_FAILURE;
}
/* There is nothing to release, since TT_New_Instance above hands out no instance. */
TT_Error TT_Done_Instance(TT_Instance instance) {
  (void)instance;
  own_name_called("TT_Done_Instance");
  return OWN_FAILURE;
}
TT_Error TT_Set_Instance_Resolutions(TT_Instance instance, unsigned short x_dpi,
                                     unsigned short y_dpi) {
  (void)instance, (void)x_dpi, (void)y_dpi;
  own_name_called("TT_Set_Instance_Resolutions");
  return OWN_FAILURE;
}
TT_Error TT_Set_Instance_CharSizes(TT_Instance instance, long char_width,
                                   long char_height) {
  (void)instance, (void)char_width, (void)char_height;
  own_name_called("TT_Set_Instance_CharSizes");
  return OWN_FAILURE;
}
TT_Error TT_Get_Instance_Metrics(TT_Instance instance,
                                 TT_Instance_Metrics *metrics) {
  (void)instance, (void)metrics;
  own_name_called("TT_Get_Instance_Metrics");
  return OWN_FAILURE;
}
/* Both `*platform` and `*encoding` keep their old values; a caller that searches the character
   maps must check the result before it compares them. */
TT_Error TT_Get_CharMap_ID(TT_Face face, unsigned short index,
                           unsigned short *platform, unsigned short *encoding) {
  (void)face, (void)index, (void)platform, (void)encoding;
  own_name_called("TT_Get_CharMap_ID");
  return OWN_FAILURE;
}
TT_Error TT_Get_CharMap(TT_Face face, unsigned short index,
                        TT_CharMap *charmap) {
  (void)face, (void)index, (void)charmap;
  own_name_called("TT_Get_CharMap");
  return OWN_FAILURE;
}
/* The result is a glyph index, not a TT_Error, so OWN_FAILURE would read as glyph 8. In FreeType 0
   is the index of the missing glyph. */
unsigned short TT_Char_Index(TT_CharMap charmap, unsigned int code) {
  (void)charmap, (void)code;
  own_name_called("TT_Char_Index");
  return 0;
}
TT_Error TT_New_Glyph(TT_Face face, TT_Glyph *glyph) {
  (void)face, (void)glyph;
  own_name_called("TT_New_Glyph");
  return OWN_FAILURE;
}
TT_Error TT_Done_Glyph(TT_Glyph glyph) {
  (void)glyph;
  own_name_called("TT_Done_Glyph");
  return OWN_FAILURE;
}
TT_Error TT_Load_Glyph(TT_Instance instance, TT_Glyph glyph,
                       unsigned short glyph_index, int load_flags) {
  (void)instance, (void)glyph, (void)glyph_index, (void)load_flags;
  own_name_called("TT_Load_Glyph");
  return OWN_FAILURE;
}
TT_Error TT_Get_Glyph_Metrics(TT_Glyph glyph, TT_Glyph_Metrics *metrics) {
  (void)glyph, (void)metrics;
  own_name_called("TT_Get_Glyph_Metrics");
  return OWN_FAILURE;
}
/* The raster map and the memory it points to are not touched, so a caller that ignored the result
   would print whatever it had put there. */
TT_Error TT_Get_Glyph_Bitmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  (void)glyph, (void)map, (void)x, (void)y;
  own_name_called("TT_Get_Glyph_Bitmap");
  return OWN_FAILURE;
}
TT_Error TT_Get_Glyph_Pixmap(TT_Glyph glyph, TT_Raster_Map *map, long x,
                             long y) {
  (void)glyph, (void)map, (void)x, (void)y;
  own_name_called("TT_Get_Glyph_Pixmap");
  return OWN_FAILURE;
}
