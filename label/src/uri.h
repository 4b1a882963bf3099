// Printer URIs: tcp://HOST[:PORT], tcp://[IPv6]:PORT, usb, usb://VID:PID,
// file:PATH or - for standard output.
#ifndef PELU_LABEL_URI_H
#define PELU_LABEL_URI_H

#include <string>

namespace pelu::label {

struct PrinterUri {
  enum class Kind { kTcp = 1, kUsb, kFile, kStandardOutput };
  Kind kind = Kind::kTcp;
  std::string uri;                      // as given, for messages
  std::string host;                     // tcp
  bool ipv6_literal = false;            // tcp://[::1]
  int port = 9100;                      // tcp
  int vendor_id = -1, product_id = -1;  // usb://VID:PID
  std::string path;                     // file:
};

// The URI's parts; InputError naming what is wrong and the forms that are
// right when it is malformed.
PrinterUri parse_printer_uri(const std::string &uri);

}  // namespace pelu::label

#endif
