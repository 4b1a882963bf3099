// pelu design: the label designer, served to a browser on this machine.
#ifndef PELU_TOOL_DESIGN_H
#define PELU_TOOL_DESIGN_H

#include "design_session.h"

namespace pelu::cli {

// Serves the designer until SIGINT or SIGTERM; the address to open goes to
// standard output.
int run_design(const DesignOptions &options);

}  // namespace pelu::cli

#endif
