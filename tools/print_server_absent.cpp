// The print-server destinations of a pelu built without libcups: known,
// and refused with the reason.
#include "failure.h"
#include "print_server.h"
#include "quote.h"

namespace pelu::cli {
namespace {

constexpr char kWithout[] =
    "this pelu was built without print-server support (libcups); use "
    "tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH or -";

}  // namespace

bool names_print_server(const std::string &uri) {
  return uri.starts_with("ipp://") || uri.starts_with("ipps://") ||
         uri.starts_with("cups:");
}

void check_print_server(const std::string &uri) {
  throw UsageError("cannot print to '" +
                   label::escaped(uri, label::kQuotedCharacters) +
                   "': " + kWithout);
}

struct ServerJob::Impl {};

ServerJob::ServerJob(const std::string &uri, const std::string &, bool) {
  check_print_server(uri);
}
ServerJob::~ServerJob() = default;
void ServerJob::write(std::string_view, const std::string &) {}
int ServerJob::finish() {
  return 0;
}

std::vector<ServerPrinter> cups_queues() {
  throw PrinterError(std::string("cannot list print servers: ") + kWithout);
}

ServerPrinter ipp_printer(const std::string &) {
  return cups_queues().at(0);
}

}  // namespace pelu::cli
