// Side ports for the application's own use: a datagram endpoint and a
// device file. The library opens and closes them but never moves bytes on
// them.
#include "pelu.h"

#include "error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "fd_route.h"

namespace pelu {
namespace {

constexpr int kNoDescriptor = -1;
// O_NOCTTY keeps a terminal device from becoming the process's controlling terminal.
constexpr int kDeviceOpenFlags = O_RDWR | O_EXCL | O_NOCTTY;

// Whether fd_halvo is the library's own open device file is kept apart:
// the application may write fd_halvo, and closeport must close only what
// OpenDriver opened, never a number that has since gone to someone else.
bool device_open = false;

bool datagram_open() {
  return m_Socket_UDP != kNoDescriptor;
}

void close_datagram_socket() {
  if (!datagram_open()) return;
  shutdown(m_Socket_UDP, SHUT_WR);
  close(m_Socket_UDP);
  m_Socket_UDP = kNoDescriptor;
}

int bind_datagram_socket(int port) {
  // recvfrom takes this length as the room for the sender's address and writes back the length
  // used, so it must be set before the first receive.
  m_nUDP_AddFromLength = sizeof(sockaddr_in);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The cast keeps the low 16 bits: 65537 binds port 1, and the failure message below casts alike
  // to show the port really tried.
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  m_Socket_UDP = socket(AF_INET, SOCK_DGRAM, 0);
  if (m_Socket_UDP == kNoDescriptor) {
    fail_errno(PELU_ERR_SYSTEM, errno, "cannot make a datagram socket");
    return 0;
  }
  if (bind(m_Socket_UDP, reinterpret_cast<sockaddr *>(&address),
           sizeof address) == -1) {
    // Saved first, because the shutdown and close in close_datagram_socket may overwrite errno.
    const int bind_error = errno;
    close_datagram_socket();
    fail_errno(PELU_ERR_SYSTEM, bind_error,
               "cannot receive datagrams on port %d",
               static_cast<uint16_t>(port));
    return 0;
  }
  return 1;
}

// Returns the byte count, 0 for an empty datagram or -1 on failure. A datagram longer than `size`
// is cut and its rest lost; no terminator is added.
int receive_datagram(char **buffer, int size) {
  socklen_t sender_length = static_cast<socklen_t>(m_nUDP_AddFromLength);
  ssize_t count =
      recvfrom(m_Socket_UDP, *buffer, static_cast<size_t>(size), 0,
               reinterpret_cast<sockaddr *>(&m_UDP_AddrFrom), &sender_length);
  m_nUDP_AddFromLength = static_cast<int>(sender_length);
  if (count == -1) {
    fail_errno(PELU_ERR_RECEIVE, errno, "cannot receive a datagram");
  }
  return static_cast<int>(count);
}

// The result is 0 whether or not a socket could be made, and m_Socket_UDP is left alone.
int probe_datagram_socket() {
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  if (probe != kNoDescriptor) close(probe);
  return 0;
}

int open_device(const char *path) {
  fd_halvo = open(path, kDeviceOpenFlags);
  device_open = fd_halvo != kNoDescriptor;
  if (!device_open) {
    fail_errno(PELU_ERR_SYSTEM, errno, "cannot open device file '%s'", path);
    return kNoDescriptor;
  }
  // The global keeps the flags as they were before O_NONBLOCK is added.
  flags = fcntl(fd_halvo, F_GETFL);
  fcntl(fd_halvo, F_SETFL, flags | O_NONBLOCK);
  return fd_halvo;
}

int close_device() {
  if (!device_open || fd_halvo == kNoDescriptor) {
    errno = EBADF;
    return fail(PELU_ERR_NOT_CONNECTED, "no device file is open");
  }
  device_open = false;
  // The number is released even when close reports an error, and may soon
  // name another file: fd_halvo says none from now on.
  const int closed = close(fd_halvo);
  const int close_error = errno;
  fd_halvo = kNoDescriptor;
  if (closed != 0) {
    return fail_errno(PELU_ERR_SYSTEM, close_error,
                      "cannot close the device file");
  }
  return 0;
}

}  // namespace

bool device_file_open() {
  return device_open && fd_halvo != kNoDescriptor;
}

bool device_file_owned() {
  return device_open;
}

// Opens and closes nothing: restore_transport calls it with fd_halvo, so that number and ownership
// come from the same record.
void set_device_file_owned(bool owned) {
  device_open = owned;
}

}  // namespace pelu

int UDP_SetReceive(int port) {
  return pelu::bind_datagram_socket(port);
}

int UDP_GetData(char **buffer, int size, void *) {
  return pelu::receive_datagram(buffer, size);
}

int UDP_IsOpened(void) {
  return pelu::datagram_open() ? 1 : 0;
}

void UDP_Close(void) {
  pelu::close_datagram_socket();
}

int UDP_Broadcast(void *, int) {
  return pelu::probe_datagram_socket();
}

int OpenDriver(const char *path) {
  return pelu::open_device(path);
}

int closeport(void) {
  return pelu::close_device();
}
