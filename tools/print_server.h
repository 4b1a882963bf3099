// Print servers as destinations: an IPP printer that takes the command
// stream as application/vnd.pelu (ipp://HOST[:PORT]/PATH, ipps://...), or a
// queue of the local CUPS server that passes a job on raw (cups:QUEUE).
// libpelu knows nothing of IPP; libcups speaks it here. A pelu built
// without libcups recognises these URIs and refuses them.
#ifndef PELU_TOOL_PRINT_SERVER_H
#define PELU_TOOL_PRINT_SERVER_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::cli {

// ipp://, ipps:// or cups:, whose rules are the print server's; every
// other URI is the engine's to read.
bool names_print_server(const std::string &uri);
// UsageError when the URI is malformed or this pelu cannot print to it.
void check_print_server(const std::string &uri);

// One job for a whole run: every label's stream in one document, followed
// until the server says the job ended. A job that is not finished is
// canceled, so that nothing half-sent prints.
class ServerJob {
 public:
  // Connects and creates the job; PrinterError when the server is not
  // there or refuses it. `quiet` drops the progress lines.
  ServerJob(const std::string &uri, const std::string &title, bool quiet);
  ~ServerJob();
  ServerJob(const ServerJob &) = delete;
  ServerJob &operator=(const ServerJob &) = delete;

  // Adds to the document; PrinterError naming `what` when it fails.
  void write(std::string_view bytes, const std::string &what);
  // Ends the document and waits for the job: its id when it completed,
  // PrinterError when it was aborted or canceled, or when it made no
  // progress for the printer time-out (it may still print then).
  int finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A printer a print server offers, with the URI that prints on it.
struct ServerPrinter {
  std::string uri;
  std::string name;
  std::string state;  // idle, processing or stopped
  std::string description;
  bool is_default = false;
  std::optional<bool> takes_native;  // IPP printers: takes application/vnd.pelu
};

// The local CUPS server's queues; PrinterError when it cannot be asked.
std::vector<ServerPrinter> cups_queues();
// What the IPP printer at `uri` says of itself; PrinterError when it
// does not answer.
ServerPrinter ipp_printer(const std::string &uri);

}  // namespace pelu::cli

#endif
