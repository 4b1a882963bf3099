/*
 * pelu_tt.h - the TrueType engine records: the handles, images and metrics
 * that libpelu.so.1's text-out calls and its engine library libttf_x64.so
 * pass between them. pelu.h includes it for the globals that hold them; the
 * engine's own header includes it for its calls.
 *
 * Handles are opaque pointers; a null handle is an empty slot. Every record
 * is plain C, laid out as the engine reads and writes it.
 */
#ifndef PELU_TT_H
#define PELU_TT_H

typedef int TT_Error;

typedef struct TTL_EngineRec_ *TT_Engine;
typedef struct TTL_FaceRec_ *TT_Face;
typedef struct TTL_InstanceRec_ *TT_Instance;
typedef struct TTL_GlyphRec_ *TT_Glyph;
typedef struct TTL_CharMapRec_ *TT_CharMap;

/* Row order of a raster map: first row in memory is the top row. */
#define TT_Flow_Down (-1)

/* An image: 1 bit per pixel (MSB leftmost) or one grey byte per pixel. */
typedef struct TT_Raster_Map_ {
  int rows;              /* number of rows */
  int cols;              /* bytes per row (the stride) */
  int width;             /* pixels per row */
  int flow;              /* always TT_Flow_Down */
  unsigned char *bitmap; /* pixel buffer, owned by the record; may be null */
  long size;             /* rows * cols */
} TT_Raster_Map;

/* The font header ('head') values the rasteriser reads. */
typedef struct TT_Font_Header_ {
  unsigned short Units_Per_EM;
} TT_Font_Header;

/* The horizontal header ('hhea') values the rasteriser reads, font units. */
typedef struct TT_Horizontal_Header_ {
  short Ascender;
  short Descender;
} TT_Horizontal_Header;

typedef struct TT_Face_Properties_ {
  unsigned short num_Glyphs;
  unsigned short num_CharMaps;
  TT_Font_Header *header;           /* valid while the face is open */
  TT_Horizontal_Header *horizontal; /* valid while the face is open */
} TT_Face_Properties;

typedef struct TT_Instance_Metrics_ {
  unsigned short x_ppem; /* pixels per em, horizontally */
  unsigned short y_ppem; /* pixels per em, vertically */
} TT_Instance_Metrics;

/* A box in 26.6 pixels. */
typedef struct TT_BBox_ {
  long xMin;
  long yMin;
  long xMax;
  long yMax;
} TT_BBox;

typedef struct TT_Glyph_Metrics_ {
  TT_BBox bbox; /* outline's box, 26.6 pixels */
  long advance; /* horizontal advance, 26.6 pixels */
} TT_Glyph_Metrics;

#endif /* PELU_TT_H */
