// The third route of the byte funnel: a file descriptor (nowConn == 2),
// either one the application handed over with pelu_set_descriptor or the
// device file that OpenDriver opened.
#ifndef PELU_FD_ROUTE_H
#define PELU_FD_ROUTE_H

#include <cstddef>

namespace pelu {

inline constexpr int kConnFd = 2;

// The descriptor handed over, or -1 when none was.
int handed_descriptor();
// Remembers a descriptor the application holds; -1 forgets it. The library
// never closes it.
void hand_descriptor(int descriptor);

// True while OpenDriver's descriptor (fd_halvo) is open and the library's.
bool device_file_open();
// Whether fd_halvo is the library's own open device file; a printer record
// that is made current brings its own.
bool device_file_owned();
void set_device_file_owned(bool owned);

// sendbuf over the descriptor: 1 when every byte went out, else -1.
int send_fd(const char *bytes, size_t length);
// RcvBuf over the descriptor: the count stored (0: nothing came), -1 when a
// read failed before anything was stored.
int receive_fd(char *buffer, size_t size);

}  // namespace pelu

#endif  // PELU_FD_ROUTE_H
