// libttf_x64.so is made of the engine layer's library; this unit only
// anchors the target.
#include "tt_engine.h"
