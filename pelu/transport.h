// The byte funnel between the command builders and the two transports.
#ifndef PELU_TRANSPORT_H
#define PELU_TRANSPORT_H

#include <cstddef>

namespace pelu {

// Values of nowConn that select a transport; any other selects none.
inline constexpr int kConnUsb = 0;
inline constexpr int kConnTcp = 1;

// sendbuf: over USB the count written or -1; over TCP 1 or -1. While a
// call gathers, the bytes may wait in its buffer (gather.h).
int send_bytes(const char *bytes, size_t length);
// The same, straight to the route, never gathered; `more_follows` lets a
// socket hold the bytes until the call's last send.
int send_direct(const char *bytes, size_t length, bool more_follows = false);
// RcvBuf: over USB the count stored (0: nothing, -1: first read failed);
// over TCP the length of the text at the start of the buffer.
int receive_bytes(char *buffer, size_t size);
// sendcommand: the text, then CR LF; 1 or -1.
int send_line(const char *text);
// dprint: one byte; 1 or -1.
int send_byte(char byte);
// prnstr: each byte of a NUL-terminated text on its own; 1 or -1.
int send_each_byte(const char *text);

}  // namespace pelu

#endif  // PELU_TRANSPORT_H
