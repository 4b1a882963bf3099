// Sends a checked label through the library's builders over whatever
// route is open.
#ifndef PELU_TOOL_EMIT_H
#define PELU_TOOL_EMIT_H

#include "label.h"

namespace pelu::cli {

// Every copy: the setup lines, the elements, then the end of the label.
// False at the first failed send; nothing after it is sent.
bool send_label(const Label &label);

}  // namespace pelu::cli

#endif
