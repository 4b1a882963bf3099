/* pelu_label.h alone, as strict C99. */
#include "pelu_label.h"

int pelu_label_header_compiles(void);
int pelu_label_header_compiles(void) {
  return PELU_LABEL_OK;
}
