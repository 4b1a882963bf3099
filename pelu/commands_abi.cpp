// Exported state of the command text routines.
#include "pelu.h"

char strtemp[10] = {};
