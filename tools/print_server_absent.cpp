// The print-server destinations of a pelu built without libcups: known,
// and refused with the reason.
#include "failure.h"
#include "print_server.h"
#include "quote.h"

namespace pelu::cli {
namespace {

constexpr char kWithout[] =
    "this pelu was built without print-server support (libcups)";

[[noreturn]] void refuse_listing() {
  throw PrinterError(std::string("cannot list print servers' printers: ") +
                     kWithout);
}

}  // namespace

bool names_print_server(const std::string &uri) {
  return uri.starts_with("ipp:") || uri.starts_with("ipps:") ||
         uri.starts_with("cups:");
}

void check_print_server(const std::string &uri) {
  throw UsageError("cannot print to '" +
                   label::escaped(uri, label::kQuotedCharacters) +
                   "': " + kWithout +
                   "; use tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH "
                   "or -");
}

// Never made: parse_destination refuses every print-server URI first.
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
  refuse_listing();
}

ServerPrinter ipp_printer(const std::string &) {
  refuse_listing();
}

}  // namespace pelu::cli
