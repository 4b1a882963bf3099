// The library's one TCP socket, as a client of the printer or as a server
// that accepts one connection.
#include "pelu.h"

#include "error.h"
#include "route.h"
#include "send_timeout.h"
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pelu {
namespace {

constexpr int kNoSocket = -1;
constexpr int kListenBacklog = 128;
constexpr int kQuietWaitsEndingRead = 3;
constexpr char kLoopback[] = "127.0.0.1";

// Names are compared exactly: "LOCALHOST" is looked up like any host.
bool IsLocalHost(const char *host) {
  return host == nullptr || std::strcmp(host, "") == 0 ||
         std::strcmp(host, "localhost") == 0 ||
         std::strcmp(host, kLoopback) == 0;
}

// Ports are 16 bits on the wire; larger numbers keep their low bits.
sockaddr_in ipv4_address(int port, in_addr_t address) {
  sockaddr_in socket_address{};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(static_cast<uint16_t>(port));
  socket_address.sin_addr.s_addr = address;
  return socket_address;
}

bool resolve(const char *host, int port, sockaddr_in &resolved) {
  hostent *entry = gethostbyname(IsLocalHost(host) ? kLoopback : host);
  if (entry == nullptr || entry->h_addrtype != AF_INET ||
      entry->h_addr_list[0] == nullptr)
    return false;
  in_addr_t address;
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  resolved = ipv4_address(port, address);
  return true;
}

int no_socket() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: the TCP socket is not open");
}

// The host as looked up, for messages.
const char *shown_host(const char *host) {
  return IsLocalHost(host) ? kLoopback : host;
}

int port_on_wire(int port) {
  return static_cast<uint16_t>(port);
}

// Milliseconds for poll, which takes no more than an int.
int wait_milliseconds(int seconds) {
  long long milliseconds = static_cast<long long>(seconds) * 1000;
  return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// poll until `events` or the time has passed; 0 on time-out.
int wait_events(int descriptor, short events, int timeout_ms) {
  pollfd watched{descriptor, events, 0};
  int ready;
  do {
    ready = poll(&watched, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

// A connect bounded by the send time-out: started without blocking, then
// waited for. The socket blocks again afterwards, as the sends expect.
// 0, or the errno of the failure (ETIMEDOUT when the time passed).
int connect_within(int descriptor, const sockaddr_in &address, int timeout_ms) {
  const int blocking_flags = fcntl(descriptor, F_GETFL);
  fcntl(descriptor, F_SETFL, blocking_flags | O_NONBLOCK);
  int error = 0;
  if (connect(descriptor, reinterpret_cast<const sockaddr *>(&address),
              sizeof address) < 0) {
    error = errno;
    if (error == EINPROGRESS) {
      const int ready = wait_events(descriptor, POLLOUT, timeout_ms);
      socklen_t length = sizeof error;
      if (ready == 0) {
        error = ETIMEDOUT;
      } else if (ready < 0) {
        error = errno;
      } else if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error,
                            &length) != 0) {
        error = errno;
      }
    }
  }
  fcntl(descriptor, F_SETFL, blocking_flags);
  return error;
}

// 0, or the errno of the failed connect.
int connect_socket(int descriptor, const sockaddr_in &address) {
  if (send_timeout_ms() > 0) {
    return connect_within(descriptor, address, send_timeout_ms());
  }
  if (connect(descriptor, reinterpret_cast<const sockaddr *>(&address),
              sizeof address) < 0)
    return errno;
  return 0;
}

void report_connect_failure(int error, const char *host, int port) {
  if (error == ETIMEDOUT && send_timeout_ms() > 0) {
    fail(PELU_ERR_TIMEOUT,
         "cannot connect to %s:%d: the printer did not answer within %d ms",
         shown_host(host), port_on_wire(port), send_timeout_ms());
    return;
  }
  fail_errno(PELU_ERR_CONNECT, error, "cannot connect to %s:%d",
             shown_host(host), port_on_wire(port));
}

int connect_to(const char *host, int port) {
  close_socket();
  sockaddr_in address;
  if (!resolve(host, port, address)) {
    fail(PELU_ERR_CONNECT, "cannot connect to %s:%d: %s", shown_host(host),
         port_on_wire(port), hstrerror(h_errno));
    return 0;
  }
  m_Socket = socket(AF_INET, SOCK_STREAM, 0);
  const int socket_error = errno;
  if (PeluDebug) printf("\t[Open]socket %d\n", m_Socket);
  if (m_Socket == kNoSocket) {
    fail_errno(PELU_ERR_SYSTEM, socket_error, "cannot make a TCP socket");
    return 0;
  }
  if (const int connect_error = connect_socket(m_Socket, address);
      connect_error != 0) {
    close_socket();
    report_connect_failure(connect_error, host, port);
    return 0;
  }
  nowConn = kConnTcp;
  return 1;
}

int listen_on(int port) {
  close_socket();
  sockaddr_in address = ipv4_address(port, htonl(INADDR_ANY));
  m_Socket = socket(AF_INET, SOCK_STREAM, 0);
  if (m_Socket == kNoSocket) {
    fail_errno(PELU_ERR_SYSTEM, errno, "cannot make a TCP socket");
    return 0;
  }
  int on = 1;
  setsockopt(m_Socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(m_Socket, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
          -1 ||
      listen(m_Socket, kListenBacklog) == -1) {
    const int listen_error = errno;
    close_socket();
    fail_errno(PELU_ERR_CONNECT, listen_error, "cannot listen on TCP port %d",
               port_on_wire(port));
    return 0;
  }
  return 1;
}

int accept_one(long *descriptor) {
  *descriptor = -1;
  if (m_Socket == kNoSocket) {
    no_socket();
    return 0;
  }
  sockaddr_in peer;
  socklen_t peer_length = sizeof peer;
  *descriptor =
      accept(m_Socket, reinterpret_cast<sockaddr *>(&peer), &peer_length);
  if (*descriptor == -1) {
    fail_errno(PELU_ERR_CONNECT, errno, "cannot accept a connection");
  }
  return 1;
}

void install_socket(int descriptor) {
  close_socket();
  m_Socket = descriptor;
}

// poll rather than select: descriptors of 1024 and above work too.
int wait_input(int seconds) {
  if (m_Socket == kNoSocket) {
    if (PeluDebug) puts("\t[WaitInputData] Socket Not Open Yet!");
    return 0;
  }
  // select refuses a negative time-out; poll would wait for ever.
  if (seconds < 0) return 0;
  pollfd watched{m_Socket, POLLIN, 0};
  int ready = poll(&watched, 1, wait_milliseconds(seconds));
  if (ready <= 0 || (watched.revents & POLLNVAL)) return 0;
  if (PeluDebug) printf("\t[WaitInputData] Finish:%d\n", ready);
  return 1;
}

void report_send_failure(int send_error) {
  if (send_error == EPIPE || send_error == ECONNRESET) {
    fail(PELU_ERR_CLOSED, "the printer closed the connection");
  } else {
    fail_errno(PELU_ERR_SEND, send_error, "cannot send to the printer");
  }
}

// Why WaitInputData saw no input: the internal waits of Read are quiet by
// design and record nothing.
void explain_no_input(int seconds) {
  if (m_Socket == kNoSocket) {
    no_socket();
  } else if (seconds < 0) {
    fail(PELU_ERR_BAD_ARGUMENT, "wait time is negative: %d seconds", seconds);
  } else {
    fail(PELU_ERR_TIMEOUT, "no data from the printer within %d seconds",
         seconds);
  }
}

int set_no_delay() {
  if (m_Socket == kNoSocket) {
    no_socket();
    return 0;
  }
  int on = 1;
  if (setsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    fail_errno(PELU_ERR_SYSTEM, errno, "cannot turn off Nagle's algorithm");
    return 0;
  }
  return 1;
}

using Clock = std::chrono::steady_clock;
// How long the printer may say nothing and take nothing before the close
// goes ahead, and how long it may go on talking.
constexpr std::chrono::milliseconds kFinishQuiet{2000};
constexpr std::chrono::milliseconds kFinishLimit{10000};
// While sent bytes wait for the printer, it is asked this often whether it
// took more.
constexpr std::chrono::milliseconds kFinishProgressCheck{100};

// A listening socket, or one whose connect failed, has no peer.
bool is_connected_tcp(int descriptor) {
  int protocol = 0;
  socklen_t length = sizeof protocol;
  sockaddr_storage peer;
  socklen_t peer_length = sizeof peer;
  return getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) ==
             0 &&
         protocol == IPPROTO_TCP &&
         getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer),
                     &peer_length) == 0;
}

// Bytes sent that the printer has not acknowledged yet; 0 when unknown.
int unacknowledged(int descriptor) {
  int count = 0;
  return ioctl(descriptor, SIOCOUTQ, &count) == 0 ? count : 0;
}

int milliseconds_until(Clock::time_point moment) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      moment - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what waits and throws it away: false at the printer's end of the
// connection or on an error, with `arrived` telling whether bytes came.
bool discard_input(int descriptor, bool &arrived) {
  char discarded[4096];
  ssize_t count = recv(descriptor, discarded, sizeof discarded, MSG_DONTWAIT);
  arrived = count > 0;
  if (count == 0) return false;
  return count > 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Closing a TCP socket over unread input (the replies to status queries)
// makes the kernel reset the connection and drop the bytes the printer has
// not taken yet, the end of the job. So after the end of the stream the
// printer's answers are read and thrown away until it closes, or until it
// has neither said nor taken anything for a while, or has talked too long.
void let_printer_finish(int descriptor) {
  const auto give_up = Clock::now() + kFinishLimit;
  auto last_activity = Clock::now();
  int waiting = unacknowledged(descriptor);
  while (Clock::now() < give_up) {
    const auto quiet_end = std::min(give_up, last_activity + kFinishQuiet);
    int wait = milliseconds_until(quiet_end);
    if (wait == 0) return;
    if (waiting > 0) {
      wait = std::min(wait, static_cast<int>(kFinishProgressCheck.count()));
    }
    const int ready = wait_events(descriptor, POLLIN, wait);
    if (ready < 0) return;
    bool arrived = false;
    if (ready > 0 && !discard_input(descriptor, arrived)) return;
    const int still_waiting = unacknowledged(descriptor);
    if (arrived || still_waiting < waiting) last_activity = Clock::now();
    waiting = still_waiting;
  }
}

}  // namespace

void close_socket() {
  if (PeluDebug) printf("\t[Close]Close socket %d\n", m_Socket);
  if (m_Socket == kNoSocket) return;
  const bool printer_may_answer = is_connected_tcp(m_Socket);
  shutdown(m_Socket, SHUT_WR);
  if (printer_may_answer) let_printer_finish(m_Socket);
  close(m_Socket);
  m_Socket = kNoSocket;
  nowConn = kConnUsb;
}

// Collects the reply until the line has been quiet for three waits of one
// second in a row, or the peer has closed (a receive of 0 bytes, which
// would otherwise make every wait report input at once).
int read_reply(char *buffer, std::size_t size) {
  if (m_Socket == kNoSocket) {
    if (PeluDebug) puts("\t[Read] Socket Not Open Yet!");
    no_socket();
    return 0;
  }
  char *position = buffer;
  size_t space_left = size;
  int quiet_waits = 0;
  while (quiet_waits < kQuietWaitsEndingRead) {
    if (wait_input(1)) {
      ssize_t count = recv(m_Socket, position, space_left, 0);
      if (count == -1) {
        const int receive_error = errno;
        puts("\t[Read] Socket Error");
        fail_errno(PELU_ERR_RECEIVE, receive_error,
                   "cannot read from the printer");
        return 0;
      }
      if (count == 0) return 1;
      position += count;
      space_left -= static_cast<size_t>(count);
      quiet_waits = 0;
    } else {
      ++quiet_waits;
    }
    if (PeluDebug) printf("\t[Read]Try Count:%d\n", quiet_waits);
  }
  return 1;
}

// MSG_NOSIGNAL: a printer that has closed the connection makes the send
// fail instead of killing the application with SIGPIPE. With a time-out the
// sends do not block, so that a printer taking nothing is waited for with
// the bound; without one they block as long as it takes.
int write_all(const char *bytes, long length, bool more_follows) {
  if (m_Socket == kNoSocket) {
    no_socket();
    return 0;
  }
  if (length <= 0) return 1;
  const bool bounded = send_timeout_ms() > 0;
  const int send_flags = MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0) |
                         (bounded ? MSG_DONTWAIT : 0);
  while (length > 0) {
    ssize_t sent =
        send(m_Socket, bytes, static_cast<size_t>(length), send_flags);
    if (sent == -1 && bounded && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_events(m_Socket, POLLOUT, send_timeout_ms()) == 0) {
        fail_stalled();
        return 0;
      }
      continue;
    }
    if (sent == -1) {
      report_send_failure(errno);
      return 0;
    }
    bytes += sent;
    length -= sent;
  }
  if (PeluDebug) puts("\t[Write]End");
  return 1;
}

}  // namespace pelu

void WgSocket(void) {
  m_Socket = -1;
}

void De_WgSocket(void) {
  pelu::close_socket();
}

int IsOpened(void) {
  return m_Socket != -1 ? 1 : 0;
}

int Open(const char *host, int port) {
  return pelu::connect_to(host, port);
}

void Close(void) {
  pelu::close_socket();
}

int Listen(int port) {
  return pelu::listen_on(port);
}

int Accept(long *descriptor) {
  return pelu::accept_one(descriptor);
}

void SetSocket(int descriptor) {
  pelu::install_socket(descriptor);
}

int WaitInputData(int seconds) {
  const int ready = pelu::wait_input(seconds);
  if (ready == 0) pelu::explain_no_input(seconds);
  return ready;
}

int Read(char *buffer, size_t size, long) {
  return pelu::read_reply(buffer, size);
}

int Write(const char *bytes, long length) {
  return pelu::write_all(bytes, length);
}

int SetNoDelay(void) {
  return pelu::set_no_delay();
}
