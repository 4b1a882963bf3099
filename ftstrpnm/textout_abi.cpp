// The exported state of the host TrueType rasteriser: its settings and what
// its text-out calls leave for the application.
#include "pelu.h"

TT_Raster_Map bit = {};
TT_Raster_Map small_bit = {};
TT_Raster_Map r_bit = {};

TT_Engine engine = nullptr;
TT_Face face = nullptr;
TT_Instance instance = nullptr;
TT_Face_Properties properties = {};
TT_Glyph *glyphs = nullptr;
int hinted = 1;
int dpi = 96;
int ptsize = 12;
int ptsizeW = 12;

int border = 0;
int smooth = 0;
int pnm_width = 0;
int pnm_height = 0;
int pnm_x_shift = 0;
int pnm_y_shift = 0;
