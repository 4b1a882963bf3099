// The engine layer; filled in by the engine work.
#include "tt_engine.h"
