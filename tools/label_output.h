// Where a run's labels go, the one send path of pelu print, pelu send and
// the designer: a printer through libpelu, each label's stream as it is
// built, or a print server's job that holds the run's labels in one
// document and is followed until it printed.
#ifndef PELU_TOOL_LABEL_OUTPUT_H
#define PELU_TOOL_LABEL_OUTPUT_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "destination.h"
#include "print_server.h"

namespace pelu::cli {

class LabelOutput {
 public:
  // Opens the printer or creates the job named `title`; PrinterError when
  // neither can be done. `quiet` drops a job's progress lines.
  LabelOutput(const Destination &destination, const std::string &title,
              bool quiet);

  // One label's stream whole, or PrinterError naming `what`.
  void send(std::string_view bytes, const std::string &what);
  // After the last label: a print server's job waited for, its id (0 for
  // a printer); PrinterError when the job did not print.
  int finish();

 private:
  std::optional<Connection> connection_;
  std::unique_ptr<ServerJob> job_;
};

}  // namespace pelu::cli

#endif
