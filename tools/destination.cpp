/*
 * Turns a destination URI into its parts and opens the route they name. parse_destination takes
 * print server URIs out before the library's parser sees the rest, and the Connection constructor
 * then opens the route by kind. An open route lives in state the whole process shares, such as
 * nowConn and the library's descriptor, so a second Connection alive at the same time would
 * redirect the first. The destructor releases the route by the same kind. A time-out has to be set
 * before the Connection it should bound.
 */
#include "destination.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "failure.h"
#include "own_streams.h"
#include "pelu.h"
#include "print_server.h"
#include "quote.h"

namespace pelu::cli {

using label::escaped;
namespace {

constexpr char kFallback[] = "tcp://127.0.0.1:9100";

// Kept here as well as in the library because connect_ipv6 opens its own socket and needs the
// bound itself; zero or less means none.
int printer_timeout_ms = 0;

// connect(2), bounded by the printer time-out when one is set; errno says
// why it failed.
bool connect_within(int socket_descriptor, const sockaddr *address,
                    socklen_t length) {
  if (printer_timeout_ms <= 0)
    return connect(socket_descriptor, address, length) == 0;
  // The old flags are kept so that the socket goes back to blocking before the library gets it.
  const int blocking = fcntl(socket_descriptor, F_GETFL);
  fcntl(socket_descriptor, F_SETFL, blocking | O_NONBLOCK);
  bool connected = connect(socket_descriptor, address, length) == 0;
  // A connect that succeeds or fails at once skips the wait, with its own errno left in place.
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{socket_descriptor, POLLOUT, 0};
    const int ready = poll(&waiting, 1, printer_timeout_ms);
    int error = 0;
    socklen_t error_length = sizeof error;
    // poll does not set errno when time runs out, so the reason is supplied: with 3000 ms and a
    // silent host, poll gives 0 and the caller reports ETIMEDOUT.
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0 || getsockopt(socket_descriptor, SOL_SOCKET, SO_ERROR,
                                       &error, &error_length) != 0) {
      error = errno;
    }
    // Becoming writable only means that the attempt has ended. SO_ERROR tells how: 0 is connected,
    // ECONNREFUSED is a refusal.
    connected = error == 0;
    errno = error;
  }
  // The fcntl below may change errno, which the caller turns into its message.
  const int reason = errno;
  fcntl(socket_descriptor, F_SETFL, blocking);
  errno = reason;
  return connected;
}

bool is_device_node(const std::string &path) {
  // stat follows symbolic links, so a link to a device counts as one. A path that does not exist
  // gives false and is later created as a plain file.
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

}  // namespace

Destination parse_destination(const std::string &uri) {
  Destination destination;
  destination.uri = uri;
  // Only kind and uri are filled in for a print server; the other parts keep their defaults.
  if (names_print_server(uri)) {
    check_print_server(uri);
    destination.kind = Destination::Kind::kPrintServer;
    return destination;
  }
  UriHandle parsed =
      engine_handle<UriHandle>(pelu_label_uri_parse(uri.c_str()));
  switch (pelu_label_uri_kind(parsed.get())) {
    case PELU_LABEL_URI_USB:
      destination.kind = Destination::Kind::kUsb;
      break;
    case PELU_LABEL_URI_FILE:
      destination.kind = Destination::Kind::kFile;
      break;
    case PELU_LABEL_URI_STDOUT:
      destination.kind = Destination::Kind::kStandardOutput;
      break;
    default:
      destination.kind = Destination::Kind::kTcp;
      break;
  }
  // The parts are read whatever the kind. Host and path are copied into strings, since the parsed
  // handle is freed on return.
  destination.host = pelu_label_uri_host(parsed.get());
  destination.ipv6_literal = pelu_label_uri_ipv6(parsed.get()) != 0;
  destination.port = pelu_label_uri_port(parsed.get());
  destination.vendor_id = pelu_label_uri_vendor_id(parsed.get());
  destination.product_id = pelu_label_uri_product_id(parsed.get());
  destination.path = pelu_label_uri_path(parsed.get());
  return destination;
}

bool can_answer(const Destination &destination) {
  switch (destination.kind) {
    case Destination::Kind::kStandardOutput:
    case Destination::Kind::kPrintServer:
      return false;
    case Destination::Kind::kFile:
      return is_device_node(destination.path);
    default:
      return true;
  }
}

std::string default_destination() {
  const char *printer = std::getenv("PELU_PRINTER");
  // A variable that is set but empty counts as unset.
  return printer != nullptr && *printer != '\0' ? printer : kFallback;
}

void set_printer_timeout(int milliseconds) {
  printer_timeout_ms = milliseconds;
  pelu_set_timeout(milliseconds);
}

int printer_timeout() {
  return printer_timeout_ms;
}

Connection::Connection(const Destination &destination)
    : destination_(destination) {
  // Without this, an error left from an earlier call could be quoted as the reason this route did
  // not open.
  pelu_clear_error();
  switch (destination_.kind) {
    case Destination::Kind::kTcp:
      WgSocket();
      if (destination_.ipv6_literal) {
        connect_ipv6();
        return;
      }
      if (Open(destination_.host.c_str(), destination_.port) != 1) {
        // A constructor that throws gets no destructor call, so the socket set-up is undone here.
        De_WgSocket();
        throw PrinterError(connect_failure());
      }
      return;
    case Destination::Kind::kUsb:
      // A negative vendor id leaves the library's choice of device as it is.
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
      // This descriptor is only borrowed: file_descriptor_ stays -1, so the destructor does not
      // close standard output.
      pelu_set_descriptor(output_descriptor());
      nowConn = PELU_CONN_FD;
      return;
    case Destination::Kind::kPrintServer:
      throw PrinterError(destination_.uri +
                         " is a print server: it takes whole jobs, not a "
                         "connection");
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
      // The library is taken off the descriptor before it is closed, so that it does not keep a
      // number the system may give to another file.
      pelu_set_descriptor(-1);
      nowConn = PELU_CONN_USB;
      if (device_port_open_) closeport();
      if (file_descriptor_ >= 0) close(file_descriptor_);
      break;
    case Destination::Kind::kPrintServer:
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
  // An existing file is emptied as soon as the route opens, before anything is sent.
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
      !connect_within(socket_descriptor, reinterpret_cast<sockaddr *>(&address),
                      sizeof address)) {
    // The reason is read before close, which may change errno.
    std::string reason = std::strerror(errno);
    if (socket_descriptor >= 0) close(socket_descriptor);
    throw PrinterError("cannot connect to [" + destination_.host +
                       "]:" + std::to_string(destination_.port) + ": " +
                       reason + " (" + destination_.uri + ")");
  }
  // file_descriptor_ is not set for this socket; the destructor ends the connection through the
  // library's Close.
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
