// pelu.h before the engine's header in one C++ unit: the records are
// declared once, whatever the order.
#include "pelu.h"
#include "tt_engine.h"

int header_engine_cxx_probe() {
  TT_Raster_Map map{};
  map.flow = TT_Flow_Down;
  return map.flow + TT_Err_Ok;
}
