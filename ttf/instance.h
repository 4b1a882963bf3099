// Instance helpers shared inside the engine.
#ifndef PELU_TTF_INSTANCE_H
#define PELU_TTF_INSTANCE_H

#include "records.h"

namespace pelu::ttf {

// Makes the instance's size, set up to its values, the one its face scales
// glyphs with.
TT_Error activate(TTL_InstanceRec_ &instance);

}  // namespace pelu::ttf

#endif
