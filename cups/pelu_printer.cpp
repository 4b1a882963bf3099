// pelu-printer: a PAPPL Printer Application that presents label printers
// of this family as driverless IPP Everywhere printers.
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "label_driver.h"
#include "pelu.h"
#include "socket_device.h"
#include "web_guard.h"

namespace {

constexpr int kDefaultDocumentTimeout = 60;  // seconds

// The server options, as "-o name=value" gives them.
const char *option(std::string_view name, int count, cups_option_t *options) {
  return cupsGetOption(std::string(name).c_str(), count, options);
}

pappl_loglevel_t log_level(const char *name) {
  static const std::pair<std::string_view, pappl_loglevel_t> levels[] = {
      {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
      {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
      {"debug", PAPPL_LOGLEVEL_DEBUG},
  };
  for (const auto &[text, level] : levels)
    if (name && text == name) return level;
  return PAPPL_LOGLEVEL_WARN;
}

// The web interface is on, and no raw socket listens: jobs come by IPP only,
// where each one is spooled whole before it prints.
pappl_soptions_t server_options(const char *list) {
  pappl_soptions_t options =
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  static const std::pair<std::string_view, pappl_soptions_t> names[] = {
      {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST},
      {"web-log", PAPPL_SOPTIONS_WEB_LOG},
      {"web-network", PAPPL_SOPTIONS_WEB_NETWORK},
      {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE},
      {"web-security", PAPPL_SOPTIONS_WEB_SECURITY},
      {"web-tls", PAPPL_SOPTIONS_WEB_TLS},
      {"no-tls", PAPPL_SOPTIONS_NO_TLS},
  };
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
    if (name == "no-multi-queue") options &= ~PAPPL_SOPTIONS_MULTI_QUEUE;
    if (name == "no-web-interface") options &= ~PAPPL_SOPTIONS_WEB_INTERFACE;
    for (const auto &[text, bit] : names)
      if (name == text) options |= bit;
  }
  return options;
}

// A job the previous run was printing when it died (SIGKILL, power loss)
// comes back from PAPPL 1.3's state file as "processing" with no thread
// printing it, stays so for ever, and PAPPL offers no call that ends such a
// job. Part of it may have printed, so it is not printed again: before PAPPL
// loads the file, each such job is rewritten as aborted, and once the system
// runs it is given the reason.
constexpr const char *kInterruptedMessage =
    "pelu-printer stopped while printing this job";

struct JobKey {
  int printer_id;
  int job_id;
};
std::vector<JobKey> interrupted_jobs;

bool is_directory(const char *path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Where papplMainloop 1.3 keeps the state of a server called pelu-printer:
// a configuration directory that is named but missing sends it to /tmp.
std::string state_file_path() {
  std::string name = "/pelu-printer.state";
  if (const char *snap = getenv("SNAP_COMMON")) return snap + name;
  if (getuid() == 0) return "/var/lib" + name;
  const char *xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && is_directory(xdg)) return xdg + name;
  if (const char *home = getenv("HOME"); !xdg && home)
    return home + ("/.config" + name);
  return "/tmp/pelu-printer" + std::to_string(getuid()) + ".state";
}

// Writes a new file beside path and renames it over path, so a crash here
// leaves the old one or the new one whole, with path's permissions.
bool replace_file(const std::string &path, const std::string &content) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  std::string temporary = path + ".new";
  bool written = static_cast<bool>(std::ofstream(temporary) << content);
  if (written && chmod(temporary.c_str(), info.st_mode & 07777) == 0 &&
      rename(temporary.c_str(), path.c_str()) == 0)
    return true;
  unlink(temporary.c_str());
  return false;
}

// The integer value of name="..." in a state file line, or -1.
int attribute_number(const std::string &line, const std::string &name) {
  size_t at = line.find(" " + name + "=\"");
  return at == std::string::npos ? -1
                                 : atoi(line.c_str() + at + name.size() + 3);
}

// A "Job" line of a processing job, as an aborted one ended now.
bool abort_if_processing(std::string &line) {
  static const std::string processing = " state=\"5\"";
  size_t at = line.find(processing);
  if (line.rfind("Job ", 0) != 0 || at == std::string::npos) return false;
  line.replace(
      at, processing.size(),
      " state=\"8\" completed=\"" + std::to_string(time(nullptr)) + "\"");
  return true;
}

void abort_interrupted_jobs_in_state() {
  std::string path = state_file_path();
  std::ifstream in(path);
  if (!in) return;
  std::ostringstream out;
  int printer_id = -1;
  for (std::string line; std::getline(in, line); out << line << '\n') {
    if (line.rfind("<Printer ", 0) == 0)
      printer_id = attribute_number(line, "id");
    if (abort_if_processing(line))
      interrupted_jobs.push_back({printer_id, attribute_number(line, "id")});
  }
  if (!interrupted_jobs.empty() && !replace_file(path, out.str()))
    interrupted_jobs.clear();  // the file as it was: nothing to explain
}

void explain_interrupted_job(pappl_printer_t *printer, void *) {
  for (const JobKey &key : interrupted_jobs) {
    if (key.printer_id != papplPrinterGetID(printer)) continue;
    if (pappl_job_t *job = papplPrinterFindJob(printer, key.job_id)) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s: aborted", kInterruptedMessage);
      papplJobSetMessage(job, "%s", kInterruptedMessage);
    }
  }
}

// Once, when the system runs: PAPPL has loaded its state by then.
bool explain_interrupted_jobs(pappl_system_t *system, void *) {
  papplSystemIteratePrinters(system, explain_interrupted_job, nullptr);
  interrupted_jobs.clear();
  return false;
}

// papplMainloop's system callback. Unlike PAPPL's own default it listens on
// loopback unless listen-hostname says otherwise, as pelu-emu does: a label
// printer's queue is opened to the network on purpose, not by default.
pappl_system_t *make_system(int count, cups_option_t *options, void *) {
  const char *port = option("server-port", count, options);
  const char *listen = option("listen-hostname", count, options);
  const char *log_file = option("log-file", count, options);
  pappl_system_t *system = papplSystemCreate(
      server_options(option("server-options", count, options)),
      option("server-name", count, options)
          ? option("server-name", count, options)
          : "pelu-printer",
      port ? atoi(port) : 0, "_print,_universal",
      option("spool-directory", count, options), log_file ? log_file : "-",
      log_level(option("log-level", count, options)),
      option("auth-service", count, options), false);
  if (!system) return nullptr;
  if (const char *name = option("server-hostname", count, options))
    papplSystemSetHostName(system, name);
  if (const char *group = option("admin-group", count, options))
    papplSystemSetAdminGroup(system, group);
  // "*" asks for every address, which PAPPL spells as no name.
  if (!listen) listen = "localhost";
  if (!papplSystemAddListeners(
          system, std::string_view(listen) == "*" ? nullptr : listen)) {
    papplSystemDelete(system);
    return nullptr;
  }
  const char *timeout_option = option("document-timeout", count, options);
  int timeout = timeout_option ? atoi(timeout_option) : kDefaultDocumentTimeout;
  if (timeout <= 0) timeout = kDefaultDocumentTimeout;
  int driver_count = 0;
  pappl_pr_driver_t *drivers = pelucups::label_drivers(&driver_count);
  papplSystemSetPrinterDrivers(system, driver_count, drivers,
                               pelucups::driver_for_device, nullptr,
                               pelucups::fill_driver_data, nullptr);
  pelucups::add_job_filters(system, timeout);
  pelucups::guard_web_interface(system, timeout);
  pelucups::add_socket_device();
  // PAPPL 1.3 needs a footer: its web pages look one up even when none is
  // given, and crash.
  papplSystemSetFooterHTML(system, "pelu-printer " PELU_VERSION);
  abort_interrupted_jobs_in_state();
  papplSystemAddTimerCallback(system, 0, 0, explain_interrupted_jobs, nullptr);
  return system;
}

bool count_our_device(const char *info, const char *uri, const char *id,
                      void *count) {
  if (pelucups::driver_for_device(info, uri, id, nullptr))
    ++*static_cast<int *>(count);
  return false;  // go on listing
}

void ignore_device_error(const char *, void *) {}

// autoadd says so when there is nothing to add, where PAPPL says nothing.
bool any_device_to_add() {
  int count = 0;
  papplDeviceList(PAPPL_DEVTYPE_USB, count_our_device, &count,
                  ignore_device_error, nullptr);
  return count > 0;
}

// PAPPL's listing leaves vendor attributes out.
void show_label_options() {
  printf(
      "\nLabel options:\n  -o label-gap=0 to 20 (millimetres between "
      "labels; default 3, 0 on continuous media)\n");
}

}  // namespace

int main(int argc, char *argv[]) {
  // Fewer, larger sends into the device bridge: a graphic's header and rows
  // go in one.
  pelu_set_gather(1);
  std::string_view sub_command = argc > 1 ? argv[1] : "";
  if (sub_command == "autoadd" && !any_device_to_add()) {
    puts("No USB label printer of this family is connected: nothing added.");
    return 0;
  }
  int driver_count = 0;
  pappl_pr_driver_t *drivers = pelucups::label_drivers(&driver_count);
  int status = papplMainloop(
      argc, argv, PELU_VERSION, "pelu-printer " PELU_VERSION, driver_count,
      drivers, pelucups::driver_for_device, pelucups::fill_driver_data, nullptr,
      nullptr, make_system, nullptr, nullptr);
  if (sub_command == "options" && status == 0) show_label_options();
  return status;
}
