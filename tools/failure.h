// The two ways a pelu run fails, each with its exit status: bad usage or a
// bad label file (2, nothing was sent), or a printer that could not be
// reached or a send that failed (1); and the status of a printer that
// answers but is not ready (3).
#ifndef PELU_TOOL_FAILURE_H
#define PELU_TOOL_FAILURE_H

#include <stdexcept>
#include <string>

#include "errors.h"

namespace pelu::cli {

inline constexpr int kExitPrinter = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotReady = 3;

// The engine's refusals of what was given are the tool's usage errors.
using UsageError = pelu::label::InputError;

class PrinterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine's last failure as the tool's: UsageError for something to
// change, PrinterError otherwise.
[[noreturn]] void throw_engine_failure(const std::string &context = {});

}  // namespace pelu::cli

#endif
