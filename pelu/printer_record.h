// Printer records: the transport globals of one printer connection, kept
// aside while another connection's are in the globals, so one process can
// talk to several printers through the same calls.
#ifndef PELU_PRINTER_RECORD_H
#define PELU_PRINTER_RECORD_H

#include "route.h"

namespace pelu {

// Everything the byte funnel reads to reach one printer.
struct TransportState {
  int conn = kConnUsb;
  RouteStates routes;
  int gather = -1;          // gathered sends: 1 on, 0 off, -1 not chosen yet
  int send_timeout_ms = 0;  // 0: sends wait as long as it takes
};

// The globals as they are now.
TransportState capture_transport();
// Puts `state` into the globals.
void restore_transport(const TransportState &state);

}  // namespace pelu

#endif  // PELU_PRINTER_RECORD_H
