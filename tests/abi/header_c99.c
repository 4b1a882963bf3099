/* pelu.h on its own in strict C99. */
#include "pelu.h"

int header_c99_probe(void) {
  return (int)sizeof(TT_Raster_Map);
}
