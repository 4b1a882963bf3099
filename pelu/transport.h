// The byte funnel the command builders send through: its sends pass through
// gathering (gather.h) to the route that nowConn selects
// (transport_routes.h).
#ifndef PELU_TRANSPORT_H
#define PELU_TRANSPORT_H

#include <cstddef>

namespace pelu {

// sendbuf: over USB the count written or -1; over the other routes 1 or -1.
// While a call gathers, the bytes may wait in its buffer (gather.h).
int send_bytes(const char *bytes, size_t length);
// RcvBuf: the selected route's reply (see pelu.h for each route's result).
int receive_bytes(char *buffer, size_t size);
// sendcommand: the text, then CR LF; 1 or -1.
int send_line(const char *text);
// dprint: one byte; 1 or -1.
int send_byte(char byte);
// prnstr: each byte of a NUL-terminated text on its own; 1 or -1.
int send_each_byte(const char *text);

}  // namespace pelu

#endif  // PELU_TRANSPORT_H
