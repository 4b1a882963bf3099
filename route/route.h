// The record each transport fills in: how it sends and receives, what a
// send that went through whole returns, and what of its state a printer
// record keeps. nowConn chooses one of them (pelu/transport_routes.h); the
// layers above send through that choice only.
#ifndef PELU_ROUTE_H
#define PELU_ROUTE_H

#include <cstddef>

#include "pelu.h"

namespace pelu {

// The values of nowConn that select a route; any other selects none.
inline constexpr int kConnUsb = PELU_CONN_USB;
inline constexpr int kConnTcp = PELU_CONN_TCP;
inline constexpr int kConnFd = PELU_CONN_FD;
inline constexpr int kConnWriter = PELU_CONN_WRITER;

// The state of every route for one printer connection, as a printer record
// keeps it while another connection is current.
struct UsbRouteState {
  libusb_device_handle *handle = nullptr;
  libusb_context *context = nullptr;
  int endpoint_in = 0x81;
  int endpoint_out = 0x02;
  bool device_owned = false;
};

struct TcpRouteState {
  int socket = -1;
};

struct FdRouteState {
  int handed_descriptor = -1;
  int device_file = -1;
  int device_file_flags = 0;
  bool device_file_owned = false;
};

struct WriterRouteState {
  pelu_write_fn write = nullptr;
  pelu_read_fn read = nullptr;
  void *context = nullptr;
};

struct RouteStates {
  UsbRouteState usb;
  TcpRouteState tcp;
  FdRouteState fd;
  WriterRouteState writer;
};

struct Route {
  // sendbuf on this route: its whole-send result, or -1 with the reason
  // recorded. `more_follows` lets a route hold the bytes for the next send.
  int (*send)(const char *bytes, std::size_t length, bool more_follows);
  // RcvBuf on this route.
  int (*receive)(char *buffer, std::size_t size);
  // What send returns for `length` bytes that all went out.
  int (*whole_send_result)(std::size_t length);
  // Copies the route's part of the globals into `states`, and back.
  void (*save)(RouteStates &states);
  void (*restore)(const RouteStates &states);
};

// Defined by each transport's own module.
extern const Route kUsbRoute;
extern const Route kTcpRoute;
extern const Route kFdRoute;
extern const Route kWriterRoute;

}  // namespace pelu

#endif  // PELU_ROUTE_H
