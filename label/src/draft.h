// A checked label as the library's builders turn it into the printer's
// commands, caught in memory.
#ifndef PELU_LABEL_DRAFT_H
#define PELU_LABEL_DRAFT_H

#include <cstddef>
#include <string>

#include "label.h"

namespace pelu::label {

// Every copy: the setup lines, the elements, then the end of the label,
// as the library builds them, in memory, on a printer record of its own;
// the process's own printer record is current afterwards. False, with the
// library's reason, when the library refuses an element (a text too large to
// draw), so that such a label is never sent in part.
bool draft_label(const Label &label, std::string &stream, std::string &problem);

// The same in two steps, for a caller's own buffer: the length of the
// label's stream, then its bytes, kept until the next draft.
bool draft_label(const Label &label, std::size_t &length, std::string &problem);
bool drafted_bytes(char *buffer, std::size_t length, std::string &problem);

}  // namespace pelu::label

#endif
