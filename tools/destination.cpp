#include "destination.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "failure.h"
#include "own_streams.h"
#include "pelu.h"
#include "quote.h"

namespace pelu::cli {
namespace {

constexpr char kFallback[] = "tcp://127.0.0.1:9100";

[[noreturn]] void bad_uri(const std::string &uri, const std::string &why) {
  throw UsageError("bad printer URI '" + escaped(uri, kQuotedCharacters) +
                   "': " + why +
                   " (use tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH "
                   "or -)");
}

Destination parse_tcp(Destination destination) {
  std::smatch parts;
  // An IPv6 literal goes in brackets, as its colons would read as a port.
  static const std::regex kHostPort(
      R"(tcp://(?:([^:/\[\]]+)|\[([0-9A-Fa-f:.]+)\])(?::([0-9]{1,5}))?/?)");
  if (!std::regex_match(destination.uri, parts, kHostPort))
    bad_uri(destination.uri,
            "expected tcp://HOST, tcp://HOST:PORT or tcp://[IPv6]:PORT");
  destination.host = parts[1].matched ? parts[1] : parts[2];
  destination.ipv6_literal = parts[2].matched;
  in6_addr address{};
  if (destination.ipv6_literal &&
      inet_pton(AF_INET6, destination.host.c_str(), &address) != 1)
    bad_uri(destination.uri, "no IPv6 address in the brackets");
  if (parts[3].matched) destination.port = std::stoi(parts[3]);
  if (destination.port < 1 || destination.port > 65535)
    bad_uri(destination.uri, "the port must be 1 to 65535");
  return destination;
}

Destination parse_usb(Destination destination) {
  if (destination.uri == "usb") return destination;
  std::smatch parts;
  static const std::regex kIds(R"(usb://([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4}))");
  if (!std::regex_match(destination.uri, parts, kIds))
    bad_uri(destination.uri, "expected usb or usb://VVVV:PPPP in hex");
  destination.vendor_id = std::stoi(parts[1], nullptr, 16);
  destination.product_id = std::stoi(parts[2], nullptr, 16);
  return destination;
}

bool is_device_node(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

Destination parse_destination(const std::string &uri) {
  Destination destination;
  destination.uri = uri;
  if (uri == "-") {
    destination.kind = Destination::Kind::kStandardOutput;
    return destination;
  }
  if (uri.starts_with("tcp://")) return parse_tcp(destination);
  if (uri == "usb" || uri.starts_with("usb:")) {
    destination.kind = Destination::Kind::kUsb;
    return parse_usb(destination);
  }
  if (uri.starts_with("file:")) {
    destination.kind = Destination::Kind::kFile;
    destination.path = uri.substr(5);
    if (destination.path.starts_with("//")) destination.path.erase(0, 2);
    if (destination.path.empty()) bad_uri(uri, "no path after file:");
    return destination;
  }
  bad_uri(uri, "unknown scheme");
}

bool can_answer(const Destination &destination) {
  switch (destination.kind) {
    case Destination::Kind::kStandardOutput:
      return false;
    case Destination::Kind::kFile:
      return is_device_node(destination.path);
    default:
      return true;
  }
}

std::string default_destination() {
  const char *printer = std::getenv("PELU_PRINTER");
  return printer != nullptr && *printer != '\0' ? printer : kFallback;
}

Connection::Connection(const Destination &destination)
    : destination_(destination) {
  pelu_clear_error();
  switch (destination_.kind) {
    case Destination::Kind::kTcp:
      WgSocket();
      if (destination_.ipv6_literal) {
        connect_ipv6();
        return;
      }
      if (Open(destination_.host.c_str(), destination_.port) != 1) {
        De_WgSocket();
        throw PrinterError(connect_failure());
      }
      return;
    case Destination::Kind::kUsb:
      if (destination_.vendor_id >= 0)
        pelu_set_usb_device(destination_.vendor_id, destination_.product_id);
      if (openUSB() < 0)
        throw PrinterError(failure("cannot open the USB printer"));
      nowConn = PELU_CONN_USB;
      return;
    case Destination::Kind::kFile:
      open_file();
      nowConn = PELU_CONN_FD;
      return;
    case Destination::Kind::kStandardOutput:
      pelu_set_descriptor(output_descriptor());
      nowConn = PELU_CONN_FD;
      return;
  }
}

Connection::~Connection() {
  switch (destination_.kind) {
    case Destination::Kind::kTcp:
      Close();
      De_WgSocket();
      break;
    case Destination::Kind::kUsb:
      closeUSB();
      break;
    case Destination::Kind::kFile:
    case Destination::Kind::kStandardOutput:
      pelu_set_descriptor(-1);
      nowConn = PELU_CONN_USB;
      if (device_port_open_) closeport();
      if (file_descriptor_ >= 0) close(file_descriptor_);
      break;
  }
}

// A device node (such as /dev/usb/lp0) is the library's device-file port,
// read and written; anything else is a file the stream is written into.
void Connection::open_file() {
  const std::string &path = destination_.path;
  if (is_device_node(path)) {
    device_port_open_ = OpenDriver(path.c_str()) >= 0;
    if (!device_port_open_)
      throw PrinterError("cannot open '" + escaped(path, 256) +
                         "': " + std::strerror(errno));
    return;
  }
  file_descriptor_ =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file_descriptor_ < 0)
    throw PrinterError("cannot open '" + escaped(path, 256) +
                       "': " + std::strerror(errno));
  pelu_set_descriptor(file_descriptor_);
}

// The library's Open takes IPv4 names and addresses; an IPv6 address is
// connected here and handed to the library as its socket.
void Connection::connect_ipv6() {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(destination_.port));
  inet_pton(AF_INET6, destination_.host.c_str(), &address.sin6_addr);
  int socket_descriptor = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_descriptor < 0 ||
      connect(socket_descriptor, reinterpret_cast<sockaddr *>(&address),
              sizeof address) != 0) {
    std::string reason = std::strerror(errno);
    if (socket_descriptor >= 0) close(socket_descriptor);
    throw PrinterError("cannot connect to [" + destination_.host +
                       "]:" + std::to_string(destination_.port) + ": " +
                       reason + " (" + destination_.uri + ")");
  }
  SetSocket(socket_descriptor);
  nowConn = PELU_CONN_TCP;
}

// The library's sentence names the host and port and the reason already.
std::string Connection::connect_failure() const {
  std::string message = pelu_last_error() != PELU_ERR_NONE
                            ? std::string(pelu_error_message())
                            : "cannot connect to " + destination_.host + ":" +
                                  std::to_string(destination_.port);
  return message + " (" + destination_.uri + ")";
}

std::string Connection::failure(const std::string &what) const {
  std::string reason = pelu_last_error() != PELU_ERR_NONE
                           ? std::string(": ") + pelu_error_message()
                           : std::string();
  return what + reason + " (" + destination_.uri + ")";
}

}  // namespace pelu::cli
