/* pelu_tt.h on its own in strict C99: it needs no other header. */
#include "pelu_tt.h"

int header_tt_c99_probe(void) {
  TT_Raster_Map map = {0, 0, 0, TT_Flow_Down, 0, 0};
  return map.flow + (int)sizeof(TT_Glyph_Metrics);
}
