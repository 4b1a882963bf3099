// The TCP route (nowConn == 1): sendbuf and RcvBuf over the library's
// socket.
#include "pelu.h"

#include <cstdio>
#include <cstring>

#include "route.h"
#include "tcp_socket.h"

namespace pelu {
namespace {

int send_tcp(const char *bytes, std::size_t length, bool more_follows) {
  if (PeluDebug) puts("\t[sendbuf]Send to Socket");
  return write_all(bytes, static_cast<long>(length), more_follows) == 1 ? 1
                                                                        : -1;
}

// Read writes no terminator: the reply's length is that of the text at the
// start of the buffer, never looked for past its end.
int receive_tcp(char *buffer, std::size_t size) {
  read_reply(buffer, size);
  return static_cast<int>(strnlen(buffer, size));
}

int whole_tcp_send(std::size_t) {
  return 1;
}

void save_tcp(RouteStates &states) {
  states.tcp.socket = m_Socket;
}

void restore_tcp(const RouteStates &states) {
  m_Socket = states.tcp.socket;
}

}  // namespace

const Route kTcpRoute = {send_tcp, receive_tcp, whole_tcp_send, save_tcp,
                         restore_tcp};

}  // namespace pelu
