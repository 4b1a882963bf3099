// The shared library is made of the internal module libraries; this unit
// only anchors the target.
#include "pelu.h"
