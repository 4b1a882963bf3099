/*
 * Passes each label either to an open printer or into one print server job. The constructor sets
 * exactly one of job_ and connection_, and send relies on that.
 */
#include "label_output.h"

#include "commands.h"
#include "failure.h"
#include "pelu.h"

namespace pelu::cli {

LabelOutput::LabelOutput(const Destination &destination,
                         const std::string &title, bool quiet) {
  if (destination.kind == Destination::Kind::kPrintServer)
    job_ = std::make_unique<ServerJob>(destination.uri, title, quiet);
  else
    connection_.emplace(destination);
}

void LabelOutput::send(std::string_view bytes, const std::string &what) {
  if (job_) {
    job_->write(bytes, what);
    return;
  }
  // Keeps an older error from being quoted as this send's reason.
  pelu_clear_error();
  if (!send_stream(bytes))
    throw PrinterError(connection_->failure("cannot send " + what));
}

int LabelOutput::finish() {
  return job_ ? job_->finish() : 0;
}

}  // namespace pelu::cli
