/*
 * Sends label streams to IPP printers and CUPS queues through libcups, and lists those printers. A
 * URI is first resolved into a Target, and connect_to opens a connection bounded by the printer
 * time-out. A ServerJob then creates the job, starts one document, takes its bytes in write()
 * calls and, in finish(), closes it and polls until the job ends; destroying it earlier cancels
 * the job. Failures are read from libcups's last error, which the next request replaces, so
 * messages are built right after the call.
 */
#include "print_server.h"

#include <cups/cups.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <thread>

#include "destination.h"
#include "failure.h"
#include "own_streams.h"
#include "quote.h"

namespace pelu::cli {

using label::escaped;
using label::kQuotedCharacters;
namespace {

constexpr char kNativeFormat[] = "application/vnd.pelu";
constexpr char kRawFormat[] = "application/vnd.cups-raw";
constexpr char kForms[] =
    "use ipp://HOST[:PORT]/PATH, ipps://HOST[:PORT]/PATH "
    "or cups:QUEUE";
constexpr auto kPollInterval = std::chrono::milliseconds(250);
// A queue name as CUPS takes it: printable, no space, slash or '#'.
constexpr std::size_t kLongestQueueName = 127;
constexpr std::size_t kServerTextCharacters = 512;

struct HttpClose {
  void operator()(http_t *http) const { httpClose(http); }
};
struct IppDelete {
  void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// Where a print-server URI leads: the server to connect to, the printer's
// URI and resource there, and the document format it is sent in.
struct Target {
  std::string uri;  // as given, for messages
  std::string host;
  int port = 0;
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
  std::string resource;
  std::string printer_uri;
  const char *format = kNativeFormat;
};

[[noreturn]] void bad_uri(const std::string &uri, const std::string &why) {
  throw UsageError("bad printer URI '" + escaped(uri, kQuotedCharacters) +
                   "': " + why + " (" + kForms + ")");
}

bool is_queue_name(const std::string &name) {
  if (name.empty() || name.size() > kLongestQueueName) return false;
  // unsigned char keeps bytes from 0x80 up above the space, so UTF-8 names pass; as signed values
  // they would compare below it and be refused.
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7f || c == '/' || c == '#' || c == '\\')
      return false;
  return true;
}

// The CUPS server libcups is set to (CUPS_SERVER, client.conf).
Target local_server() {
  Target target;
  target.uri = "the CUPS server";
  target.host = cupsServer();
  target.port = ippPort();
  target.encryption = cupsEncryption();
  target.resource = "/";
  return target;
}

// cups:QUEUE on that server, the job passed on raw.
Target queue_target(const std::string &uri) {
  Target target = local_server();
  target.uri = uri;
  // Skips the 5 characters of "cups:", so "cups:office" gives "office" and the resource
  // "/printers/office".
  std::string queue = uri.substr(5);
  if (!is_queue_name(queue))
    bad_uri(uri,
            "expected a CUPS queue name after cups: (printable, no space, "
            "'/', '\\' or '#'; pelu printers lists them)");
  target.resource = "/printers/" + queue;
  // The printer URI only names the queue to the server, so localhost serves here even when the
  // connection goes to the host from cupsServer().
  char printer_uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, printer_uri, sizeof printer_uri, "ipp",
                   nullptr, "localhost", ippPort(), "/printers/%s",
                   queue.c_str());
  target.printer_uri = printer_uri;
  target.format = kRawFormat;
  return target;
}

Target ipp_target(const std::string &uri) {
  char scheme[32], user[256], host[256], resource[HTTP_MAX_URI];
  Target target;
  target.uri = uri;
  http_uri_status_t status = httpSeparateURI(
      HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user,
      sizeof user, host, sizeof host, &target.port, resource, sizeof resource);
  // Negative values are errors. Positive ones are warnings, such as a missing path, for which the
  // resource becomes "/" and the test further down refuses the URI.
  if (status < HTTP_URI_STATUS_OK) bad_uri(uri, httpURIStatusString(status));
  if (*host == '\0') bad_uri(uri, "no host after the scheme");
  if (*user != '\0') bad_uri(uri, "a user name does not go in the URI");
  if (std::string(resource) == "/")
    bad_uri(uri, "no printer path, such as /ipp/print or /printers/NAME");
  target.host = host;
  target.resource = resource;
  target.printer_uri = uri;
  // ipps demands encryption from the start; plain ipp keeps the default, which encrypts only if
  // asked to.
  if (std::string(scheme) == "ipps") target.encryption = HTTP_ENCRYPTION_ALWAYS;
  return target;
}

Target target_of(const std::string &uri) {
  return uri.starts_with("cups:") ? queue_target(uri) : ipp_target(uri);
}

// A host that starts with "/" is the path of a local socket, which has no port to show.
std::string server_name(const Target &target) {
  return target.host.starts_with("/")
             ? target.host
             : target.host + ":" + std::to_string(target.port);
}

// The server's own words (a status message) or libcups's, escaped as
// they may hold any bytes.
std::string server_said() {
  return escaped(cupsLastErrorString(), kServerTextCharacters);
}

// libcups tells a refused connect and one that timed out alike, as
// EHOSTDOWN.
std::string connect_failure(int error) {
  if (error == EHOSTDOWN)
    return "nothing answered: refused, or no answer in time";
  return std::strerror(error);
}

// Connected, bounded by the printer time-out; PrinterError naming the
// server otherwise. Made first and connected after, so that the reason a
// connect failed is still there to tell.
Http connect_to(const Target &target) {
  const int timeout_ms = printer_timeout();
  // Cleared so that a non-zero value after a failed call stems from that call and not from earlier
  // work.
  errno = 0;
  // The time-out of 0 makes this prepare the connection without opening it; httpReconnect2
  // connects, and its error is kept in the http object. A printer time-out of 0 is passed there as
  // -1, for no limit.
  Http http(httpConnect2(target.host.c_str(), target.port, nullptr, AF_UNSPEC,
                         target.encryption, 1, 0, nullptr));
  std::string reason;
  if (!http)
    reason = errno != 0 ? std::strerror(errno) : server_said();
  else if (httpReconnect2(http.get(), timeout_ms > 0 ? timeout_ms : -1,
                          nullptr) != 0)
    reason = connect_failure(httpError(http.get()));
  if (!reason.empty())
    throw PrinterError("cannot reach the print server at " +
                       server_name(target) + ": " + reason + " (" + target.uri +
                       ")");
  // Reads and writes on the connection get the same limit, in seconds: 30000 ms becomes 30.0. With
  // no callback, running out of time fails the call.
  if (timeout_ms > 0)
    httpSetTimeout(http.get(), timeout_ms / 1000.0, nullptr, nullptr);
  return http;
}

Ipp printer_request(ipp_op_t operation, const Target &target) {
  Ipp request(ippNewRequest(operation));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
               nullptr, target.printer_uri.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME,
               "requesting-user-name", nullptr, cupsUser());
  return request;
}

Ipp job_request(ipp_op_t operation, const Target &target, int job_id) {
  Ipp request = printer_request(operation, target);
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                job_id);
  return request;
}

bool succeeded() {
  // The success codes come first in the enum, so a request carried out with some attributes
  // ignored also counts.
  return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// The request's response, or nothing when the server refused it (cupsLastError
// says why).
Ipp exchange(http_t *http, Ipp request, const Target &target) {
  // cupsDoRequest frees the request, hence release(): keeping ownership would delete it twice.
  Ipp response(cupsDoRequest(http, request.release(), target.resource.c_str()));
  if (!succeeded()) return nullptr;
  return response;
}

// An absent attribute gives an empty text. Several values are joined, so two job-state-reasons "a"
// and "b" become "a, b"; values that are no strings are skipped.
std::string text_of(ipp_t *response, const char *name) {
  ipp_attribute_t *attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
  if (attribute == nullptr) return {};
  std::string joined;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    const char *value = ippGetString(attribute, i, nullptr);
    if (value == nullptr) continue;
    joined += (joined.empty() ? "" : ", ") + std::string(value);
  }
  return joined;
}

// What the server says of a job, all of it compared to tell progress.
struct JobState {
  int state = 0;
  std::string reasons, message;
  int impressions = 0;

  // Compares every field, so follow() takes a new message or one more impression as progress even
  // while the state stays the same.
  bool operator==(const JobState &) const = default;
  // IPP numbers the final states last: canceled 7, aborted 8 and completed 9, while pending to
  // stopped run from 3 to 6.
  bool ended() const { return state >= IPP_JSTATE_CANCELED; }
  std::string said() const {
    std::string text = ippEnumString("job-state", state);
    if (!message.empty())
      text += ": " + escaped(message, kServerTextCharacters);
    if (!reasons.empty())
      text += " (" + escaped(reasons, kServerTextCharacters) + ")";
    return text;
  }
};

std::string seconds_text(std::chrono::milliseconds time) {
  char text[32];
  // %g drops trailing zeros: 30000 ms reads "30 s" and 1500 ms "1.5 s".
  std::snprintf(text, sizeof text, "%g s", time.count() / 1000.0);
  return text;
}

}  // namespace

bool names_print_server(const std::string &uri) {
  return uri.starts_with("ipp:") || uri.starts_with("ipps:") ||
         uri.starts_with("cups:");
}

void check_print_server(const std::string &uri) {
  // Resolving alone finds a malformed URI and throws UsageError; the result is dropped and no
  // connection is made.
  target_of(uri);
}

struct ServerJob::Impl {
  Target target;
  bool quiet = false;
  Http http;
  // 0 until create() succeeds, which tells the destructor that there is nothing to cancel.
  int job_id = 0;
  bool finished = false;  // the job ended, or was left to the server

  // Also when the job's document could not even be started.
  ~Impl() {
    if (job_id > 0 && !finished) cancel();
  }

  std::string job_name() const {
    return "job " + std::to_string(job_id) + " on " + target.uri;
  }

  void create(const std::string &title) {
    Ipp request = printer_request(IPP_OP_CREATE_JOB, target);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
                 nullptr, title.c_str());
    Ipp response = exchange(http.get(), std::move(request), target);
    ipp_attribute_t *id =
        response ? ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER)
                 : nullptr;
    // No response and a response without a job-id are treated alike. job_id is still 0, so no
    // cancel follows.
    if (id == nullptr)
      throw PrinterError("the print server refused the job: " + server_said() +
                         "; nothing was printed (" + target.uri + ")");
    job_id = ippGetInteger(id, 0);
  }

  // Send-Document with the whole stream to follow, as chunks.
  void start_document() {
    Ipp request = job_request(IPP_OP_SEND_DOCUMENT, target, job_id);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                 "document-format", nullptr, target.format);
    ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);
    // Length variable means chunks, as the stream's size isn't known yet. Continue is the server's
    // leave to send the body; unlike cupsDoRequest, this call leaves the request to its owner.
    if (cupsSendRequest(http.get(), request.get(), target.resource.c_str(),
                        CUPS_LENGTH_VARIABLE) != HTTP_STATUS_CONTINUE)
      throw PrinterError("cannot send the document of " + job_name() + ": " +
                         server_said());
  }

  void end_document() {
    Ipp response(cupsGetResponse(http.get(), target.resource.c_str()));
    if (!succeeded())
      throw PrinterError("the print server did not take the document of " +
                         job_name() + ": " + server_said());
  }

  // The job's state; nothing when the server no longer answers.
  std::optional<JobState> query() {
    Ipp request = job_request(IPP_OP_GET_JOB_ATTRIBUTES, target, job_id);
    static const char *const kWanted[] = {"job-state", "job-state-reasons",
                                          "job-state-message",
                                          "job-impressions-completed"};
    // 4 is the length of kWanted and must change with it.
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                  "requested-attributes", 4, nullptr, kWanted);
    Ipp response = exchange(http.get(), std::move(request), target);
    if (!response) return std::nullopt;
    JobState job;
    job.state = ippGetInteger(
        ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
    job.reasons = text_of(response.get(), "job-state-reasons");
    job.message = text_of(response.get(), "job-state-message");
    job.impressions = ippGetInteger(
        ippFindAttribute(response.get(), "job-impressions-completed",
                         IPP_TAG_INTEGER),
        0);
    return job;
  }

  // Until the job ends; a job that makes no progress for the printer
  // time-out is left to the server.
  JobState follow() {
    using Clock = std::chrono::steady_clock;
    const auto patience = std::chrono::milliseconds(printer_timeout());
    // State 0 matches no real job state, so the first answer normally counts as a change and
    // restarts the clock.
    JobState last;
    auto changed = Clock::now();
    for (;;) {
      std::optional<JobState> job = query();
      if (!job) {
        // The job may be complete on the server, so it is marked finished to keep the destructor
        // from canceling it.
        finished = true;
        throw PrinterError("lost the print server while waiting for " +
                           job_name() + ": " + server_said() +
                           "; the job may still print");
      }
      if (job->ended()) return *job;
      if (*job != last) {
        last = *job;
        // The limit runs from the last change, not from the start: with 30 seconds a job of ten
        // minutes goes through as long as something changes at least every half minute. A patience
        // of 0 never gives up.
        changed = Clock::now();
      } else if (patience.count() > 0 && Clock::now() - changed > patience) {
        finished = true;
        throw PrinterError(
            job_name() + " made no progress for " + seconds_text(patience) +
            " and is still " + job->said() +
            "; it may still print (cancel it on the server if it "
            "must not, or give a longer --timeout)");
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  // A job left half-written is canceled on a new connection, as the
  // current one is in the middle of the document.
  void cancel() {
    http.reset();
    try {
      http = connect_to(target);
    } catch (const PrinterError &) {
      // Called from the destructor, so the failure must not get out: an exception there would end
      // the program.
      return;
    }
    exchange(http.get(), job_request(IPP_OP_CANCEL_JOB, target, job_id),
             target);
  }
};

ServerJob::ServerJob(const std::string &uri, const std::string &title,
                     bool quiet)
    : impl_(std::make_unique<Impl>()) {
  // Each step needs the one before. If create or start_document throws, impl_ is destroyed as an
  // already built member, and ~Impl cancels a job that exists by then.
  impl_->target = target_of(uri);
  impl_->quiet = quiet;
  impl_->http = connect_to(impl_->target);
  impl_->create(title);
  impl_->start_document();
}

// Defined here because unique_ptr needs the complete Impl to delete it.
ServerJob::~ServerJob() = default;

void ServerJob::write(std::string_view bytes, const std::string &what) {
  // May be called any number of times, each adding to the same document. The cancel that the
  // message speaks of happens when the caller drops the ServerJob.
  if (cupsWriteRequestData(impl_->http.get(), bytes.data(), bytes.size()) !=
      HTTP_STATUS_CONTINUE)
    throw PrinterError("cannot send " + what + " to " + impl_->job_name() +
                       ": " + server_said() + "; the job is canceled");
}

int ServerJob::finish() {
  impl_->end_document();
  if (!impl_->quiet)
    err() << "pelu: " << impl_->job_name() << " sent; waiting for it to print\n"
          << std::flush;
  JobState job = impl_->follow();
  // Set before the state is looked at: a job that ended as canceled or aborted must not be
  // canceled again.
  impl_->finished = true;
  if (job.state != IPP_JSTATE_COMPLETED)
    throw PrinterError(impl_->job_name() + " did not print: " + job.said());
  if (!impl_->quiet)
    err() << "pelu: " << impl_->job_name() << " printed\n" << std::flush;
  return impl_->job_id;
}

namespace {

std::string state_name(int state) {
  switch (state) {
    case IPP_PSTATE_IDLE:
      return "idle";
    case IPP_PSTATE_PROCESSING:
      return "processing";
    case IPP_PSTATE_STOPPED:
      return "stopped";
    // Also reached with 0, which printer_of passes when the attribute is absent.
    default:
      return "unknown";
  }
}

ServerPrinter printer_of(ipp_t *attributes) {
  ServerPrinter printer;
  printer.name = text_of(attributes, "printer-name");
  printer.state = state_name(ippGetInteger(
      ippFindAttribute(attributes, "printer-state", IPP_TAG_ENUM), 0));
  printer.description = text_of(attributes, "printer-info");
  if (printer.description.empty())
    printer.description = text_of(attributes, "printer-make-and-model");
  return printer;
}

constexpr const char *kPrinterAttributes[] = {
    "printer-name", "printer-state", "printer-info", "printer-make-and-model",
    "document-format-supported"};
constexpr int kPrinterAttributeCount = 5;

void ask_for_printer_attributes(ipp_t *request) {
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                "requested-attributes", kPrinterAttributeCount, nullptr,
                kPrinterAttributes);
}

}  // namespace

// CUPS-Get-Printers asks the scheduler alone: no network browsing, so the
// designer may list the queues for every state it sends.
std::vector<ServerPrinter> cups_queues() {
  const Target server = local_server();
  Http http = connect_to(server);
  Ipp request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
  ask_for_printer_attributes(request.get());
  Ipp response(cupsDoRequest(http.get(), request.release(), "/"));
  // A server without queues answers not-found, which is an empty list and no error, so this test
  // precedes succeeded().
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return {};
  if (!succeeded())
    throw PrinterError("cannot list the queues of the CUPS server at " +
                       server_name(server) + ": " + server_said());
  const char *default_name = cupsGetDefault2(http.get());
  std::vector<ServerPrinter> queues;
  for (ipp_attribute_t *attribute = ippFirstAttribute(response.get());
       attribute != nullptr; attribute = ippNextAttribute(response.get())) {
    // Passes over the attributes ahead of the first printer. With queues A and B, the inner loop
    // copies A up to the separator, the outer step moves past it, and the next round starts on B's
    // first attribute.
    if (ippGetGroupTag(attribute) != IPP_TAG_PRINTER) continue;
    // Each printer's attributes run from one group separator to the next.
    Ipp one(ippNew());
    for (; attribute != nullptr && ippGetGroupTag(attribute) == IPP_TAG_PRINTER;
         attribute = ippNextAttribute(response.get()))
      ippCopyAttribute(one.get(), attribute, 0);
    ServerPrinter queue = printer_of(one.get());
    queue.uri = "cups:" + queue.name;
    queue.is_default = default_name != nullptr && queue.name == default_name;
    queues.push_back(std::move(queue));
    // The response ended inside the last printer; the loop's own step must not run past the end.
    if (attribute == nullptr) break;
  }
  return queues;
}

ServerPrinter ipp_printer(const std::string &uri) {
  Target target = ipp_target(uri);
  Http http = connect_to(target);
  Ipp request = printer_request(IPP_OP_GET_PRINTER_ATTRIBUTES, target);
  ask_for_printer_attributes(request.get());
  Ipp response = exchange(http.get(), std::move(request), target);
  if (!response)
    throw PrinterError("the IPP printer did not answer: " + server_said() +
                       " (" + uri + ")");
  ServerPrinter printer = printer_of(response.get());
  printer.uri = uri;
  ipp_attribute_t *formats = ippFindAttribute(
      response.get(), "document-format-supported", IPP_TAG_MIMETYPE);
  printer.takes_native =
      formats != nullptr && ippContainsString(formats, kNativeFormat) != 0;
  return printer;
}

}  // namespace pelu::cli
