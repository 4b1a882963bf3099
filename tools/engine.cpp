/*
 * Turns failures the label engine reports by return value into C++ exceptions, chosen by its last
 * error code.
 */
#include "engine.h"

#include "failure.h"

namespace pelu::cli {

void throw_engine_failure(const std::string &context) {
  std::string message = context + pelu_label_error_message();
  if (pelu_label_last_error() == PELU_LABEL_ERR_INPUT)
    throw UsageError(message);
  throw PrinterError(message);
}

void engine_check(int result) {
  if (result != PELU_LABEL_OK) throw_engine_failure();
}

}  // namespace pelu::cli
