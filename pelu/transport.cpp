// The byte funnel: every byte to and from the printer passes here, routed by
// nowConn to the USB transport or to the TCP socket.
#include "pelu.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "error.h"
#include "fd_route.h"
#include "gather.h"
#include "tcp_socket.h"
#include "transport.h"
#include "usb_transport.h"

namespace pelu {
namespace {

constexpr int kMaxWriteAttempts = 100;
constexpr int kMaxFollowUpReads = 100;
constexpr useconds_t kEmptyWritePause = 10'000;
constexpr useconds_t kNothingReadPause = 10'000;
constexpr useconds_t kReplyEndPause = 2'000'000;

// Bounded write loop: the device may take a block in parts or refuse it
// for a while (EAGAIN, zero-byte writes).
int send_usb(const char *bytes, size_t length) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes);
  size_t total = 0;
  bool transfer_failed = false;
  for (int attempt = 0; total < length && attempt < kMaxWriteAttempts;
       ++attempt) {
    auto [written, busy] = usb::writeBulk(data + total, length - total);
    if (written < 0) {
      transfer_failed = !busy;
      if (transfer_failed) break;
      written = 0;
    }
    if (written == 0) usleep(kEmptyWritePause);
    total += static_cast<size_t>(written);
  }
  if (total > 0) return static_cast<int>(total);
  // A failed transfer has said why already.
  if (length == 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "nothing to send: the length is 0");
  }
  if (!transfer_failed) {
    fail(PELU_ERR_TIMEOUT, "the USB printer took no data in %d attempts",
         kMaxWriteAttempts);
  }
  return -1;
}

int no_transport() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: nowConn is %d, which selects no "
              "transport",
              nowConn);
}

int send_tcp(const char *bytes, size_t length, bool more_follows) {
  if (PeluDebug) puts("\t[sendbuf]Send to Socket");
  return write_all(bytes, static_cast<long>(length), more_follows) == 1 ? 1
                                                                        : -1;
}

// readUSB takes an int size; larger buffers are read in int-sized pieces.
int read_usb_piece(char *buffer, size_t size) {
  constexpr size_t kMaxPiece = 0x7fffffff;
  return usb::readBulk(reinterpret_cast<unsigned char *>(buffer),
                       static_cast<int>(size < kMaxPiece ? size : kMaxPiece));
}

// A reply ends when a follow-up read brings nothing; the last pause lets a
// slow printer finish before the next request.
int receive_usb(char *buffer, size_t size) {
  int first = read_usb_piece(buffer, size);
  if (first < 0) return -1;
  if (first == 0) {
    usleep(kNothingReadPause);
    return 0;
  }
  size_t total = static_cast<size_t>(first);
  for (int follow_up = 0; follow_up < kMaxFollowUpReads; ++follow_up) {
    if (total == size) break;
    int count = read_usb_piece(buffer + total, size - total);
    if (count <= 0) {
      usleep(kReplyEndPause);
      break;
    }
    total += static_cast<size_t>(count);
  }
  return static_cast<int>(total);
}

// Read writes no terminator: the reply's length is that of the text at the
// start of the buffer, never looked for past its end.
int receive_tcp(char *buffer, size_t size) {
  read_reply(buffer, size);
  return static_cast<int>(strnlen(buffer, size));
}

}  // namespace

int send_bytes(const char *bytes, size_t length) {
  int result = 0;
  if (gather_bytes(bytes, length, result)) return result;
  return send_direct(bytes, length);
}

int send_direct(const char *bytes, size_t length, bool more_follows) {
  switch (nowConn) {
    case kConnUsb:
      return send_usb(bytes, length);
    case kConnTcp:
      return send_tcp(bytes, length, more_follows);
    case kConnFd:
      return send_fd(bytes, length);
    default:
      return no_transport();
  }
}

int receive_bytes(char *buffer, size_t size) {
  switch (nowConn) {
    case kConnUsb:
      return receive_usb(buffer, size);
    case kConnTcp:
      return receive_tcp(buffer, size);
    case kConnFd:
      return receive_fd(buffer, size);
    default:
      return no_transport();
  }
}

int send_line(const char *text) {
  if (send_bytes(text, strlen(text)) == -1) return -1;
  if (send_bytes("\r\n", 2) == -1) return -1;
  return 1;
}

int send_byte(char byte) {
  char one = byte;
  return send_bytes(&one, 1) == -1 ? -1 : 1;
}

int send_each_byte(const char *text) {
  for (const char *next = text; *next != '\0'; ++next) {
    if (send_byte(*next) == -1) return -1;
  }
  return 1;
}

}  // namespace pelu

int sendbuf(const char *bytes, size_t length) {
  return pelu::send_bytes(bytes, length);
}

int sendcommand(const char *text) {
  return pelu::gathered([&] { return pelu::send_line(text); });
}

int dprint(char byte) {
  return pelu::send_byte(byte);
}

int prnstr(const char *text) {
  return pelu::gathered([&] { return pelu::send_each_byte(text); });
}

int RcvBuf(char *buffer, size_t size) {
  return pelu::receive_bytes(buffer, size);
}
