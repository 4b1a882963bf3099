// Where pelu sends: tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH or -,
// through libpelu; or a print server (ipp://, ipps://, cups:QUEUE) through
// print_server.h.
#ifndef PELU_TOOL_DESTINATION_H
#define PELU_TOOL_DESTINATION_H

#include <string>

#include "own_streams.h"

namespace pelu::cli {

struct Destination {
  enum class Kind { kTcp, kUsb, kFile, kStandardOutput, kPrintServer };
  Kind kind = Kind::kTcp;
  std::string uri;                      // as given, for messages
  std::string host;                     // tcp
  bool ipv6_literal = false;            // tcp://[::1]
  int port = 9100;                      // tcp
  int vendor_id = -1, product_id = -1;  // usb://VID:PID
  std::string path;                     // file:
};

// The URI's parts; UsageError when it is malformed.
Destination parse_destination(const std::string &uri);
// False for standard output, plain files and print servers, which do not
// pass a printer's reply on.
bool can_answer(const Destination &destination);
// --to, else PELU_PRINTER, else tcp://127.0.0.1:9100.
std::string default_destination();
// How long a printer may take no data (and a connect may take) before the
// connection fails; 0 waits for ever. Applies to connections opened later.
void set_printer_timeout(int milliseconds);
int printer_timeout();

// An open route to the printer for the library's calls, closed again on
// destruction. PrinterError when it cannot be opened, as for a print
// server, which takes whole jobs (label_output.h).
class Connection {
 public:
  explicit Connection(const Destination &destination);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  // `what` failed, with the library's reason when it gave one. Call
  // pelu_clear_error before the calls that may fail.
  std::string failure(const std::string &what) const;

 private:
  void open_file();
  void connect_ipv6();
  std::string connect_failure() const;

  LibraryMessages library_messages_;
  Destination destination_;
  int file_descriptor_ = -1;       // file: to a file
  bool device_port_open_ = false;  // file: to a device node, by OpenDriver
};

}  // namespace pelu::cli

#endif
