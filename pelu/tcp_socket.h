// The TCP socket inside the library, for the byte transport and the
// socket calls' own use; tcp_socket.cpp exports the socket calls over it.
#ifndef PELU_TCP_SOCKET_H
#define PELU_TCP_SOCKET_H

#include <cstddef>

namespace pelu {

// Close: shuts the socket down and closes it; nothing without a socket.
void close_socket();
// Read: the reply until three quiet seconds or the peer's end; 1, or 0
// without a socket or on a receive error.
int read_reply(char *buffer, std::size_t size);
// Write: the whole block; 1, or 0 without a socket or when a send fails.
// With `more_follows` the kernel may hold the bytes for the next send, so
// that they leave in full segments.
int write_all(const char *bytes, long length, bool more_follows = false);

}  // namespace pelu

#endif  // PELU_TCP_SOCKET_H
