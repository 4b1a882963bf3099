/* The engine's header gets its records from pelu_tt.h, not from the
   driver's header, and both headers go together in one unit in either
   order. */
#include "tt_engine.h"

#ifdef PELU_H
#error "tt_engine.h includes pelu.h"
#endif

#include "pelu.h"

int header_engine_probe(void) {
  TT_Face_Properties record = {0, 0, 0, 0};
  properties = record;
  return TTLOAD_SCALE_GLYPH + properties.num_Glyphs;
}
