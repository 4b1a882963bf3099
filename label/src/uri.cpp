/*
 * Turns a printer address into a PrinterUri, choosing the kind by the text's prefix. The struct
 * starts out as TCP on port 9100, so the TCP branch overwrites only what the text gives, and the
 * others set their kind first. Malformed input leaves through bad_uri, which throws and quotes the
 * whole URI.
 */
#include "uri.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <regex>

#include "errors.h"
#include "quote.h"

namespace pelu::label {
namespace {

[[noreturn]] void bad_uri(const std::string &uri, const std::string &why) {
  throw InputError("bad printer URI '" + escaped(uri, kQuotedCharacters) +
                   "': " + why +
                   " (use tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH "
                   "or -)");
}

PrinterUri parse_tcp(PrinterUri parsed) {
  std::smatch parts;
  // An IPv6 literal goes in brackets, as its colons would read as a port.
  static const std::regex kHostPort(
      R"(tcp://(?:([^:/\[\]]+)|\[([0-9A-Fa-f:.]+)\])(?::([0-9]{1,5}))?/?)");
  if (!std::regex_match(parsed.uri, parts, kHostPort))
    bad_uri(parsed.uri,
            "expected tcp://HOST, tcp://HOST:PORT or tcp://[IPv6]:PORT");
  parsed.host = parts[1].matched ? parts[1] : parts[2];
  parsed.ipv6_literal = parts[2].matched;
  in6_addr address{};
  // The pattern lets through any mix of hex digits, colons and dots, such as "1:2"; inet_pton
  // decides whether it is an address.
  if (parsed.ipv6_literal &&
      inet_pton(AF_INET6, parsed.host.c_str(), &address) != 1)
    bad_uri(parsed.uri, "no IPv6 address in the brackets");
  // At most five digits match, so stoi cannot overflow; the range check then refuses 0 and 65536
  // to 99999.
  if (parts[3].matched) parsed.port = std::stoi(parts[3]);
  if (parsed.port < 1 || parsed.port > 65535)
    bad_uri(parsed.uri, "the port must be 1 to 65535");
  return parsed;
}

PrinterUri parse_usb(PrinterUri parsed) {
  // Plain "usb" leaves both ids at -1.
  if (parsed.uri == "usb") return parsed;
  std::smatch parts;
  static const std::regex kIds(R"(usb://([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4}))");
  if (!std::regex_match(parsed.uri, parts, kIds))
    bad_uri(parsed.uri, "expected usb or usb://VVVV:PPPP in hex");
  parsed.vendor_id = std::stoi(parts[1], nullptr, 16);
  parsed.product_id = std::stoi(parts[2], nullptr, 16);
  return parsed;
}

}  // namespace

PrinterUri parse_printer_uri(const std::string &uri) {
  PrinterUri parsed;
  parsed.uri = uri;
  if (uri == "-") {
    parsed.kind = PrinterUri::Kind::kStandardOutput;
    return parsed;
  }
  if (uri.starts_with("tcp://")) return parse_tcp(parsed);
  // Tests for "usb:" without the slashes, so that "usb:1234" gets the message on USB forms and not
  // "unknown scheme".
  if (uri == "usb" || uri.starts_with("usb:")) {
    parsed.kind = PrinterUri::Kind::kUsb;
    return parse_usb(parsed);
  }
  if (uri.starts_with("file:")) {
    parsed.kind = PrinterUri::Kind::kFile;
    parsed.path = uri.substr(5);
    if (parsed.path.starts_with("//")) parsed.path.erase(0, 2);
    if (parsed.path.empty()) bad_uri(uri, "no path after file:");
    return parsed;
  }
  bad_uri(uri, "unknown scheme");
}

}  // namespace pelu::label
