// Sends a checked label through the library's builders over whatever
// route is open.
#ifndef PELU_TOOL_EMIT_H
#define PELU_TOOL_EMIT_H

#include <string>

#include "label.h"

namespace pelu::cli {

// Every copy: the setup lines, the elements, then the end of the label,
// as the library builds them, in memory, on a printer record of its own;
// the current route is left as it is. False, with the library's reason,
// when the library refuses an element (a text too large to draw), so that
// such a label is never sent in part.
bool draft_label(const Label &label, std::string &stream, std::string &problem);

}  // namespace pelu::cli

#endif
