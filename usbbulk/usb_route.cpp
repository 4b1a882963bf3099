// The USB route (nowConn == 0): sendbuf and RcvBuf over the bulk endpoints,
// with their own pacing.
#include "pelu.h"

#include <unistd.h>

#include "error.h"
#include "route.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

constexpr int kMaxWriteAttempts = 100;
constexpr int kMaxFollowUpReads = 100;
constexpr useconds_t kEmptyWritePause = 10'000;
constexpr useconds_t kNothingReadPause = 10'000;
constexpr useconds_t kReplyEndPause = 2'000'000;

// Bounded write loop: the device may take a block in parts or refuse it
// for a while (EAGAIN, zero-byte writes).
int send_usb(const char *bytes, std::size_t length, bool) {
  const auto *data = reinterpret_cast<const unsigned char *>(bytes);
  std::size_t total = 0;
  bool transfer_failed = false;
  for (int attempt = 0; total < length && attempt < kMaxWriteAttempts;
       ++attempt) {
    auto [written, busy] = write_bulk(data + total, length - total);
    if (written < 0) {
      transfer_failed = !busy;
      if (transfer_failed) break;
      written = 0;
    }
    if (written == 0) usleep(kEmptyWritePause);
    total += static_cast<std::size_t>(written);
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

// readUSB takes an int size; larger buffers are read in int-sized pieces.
int read_piece(char *buffer, std::size_t size) {
  constexpr std::size_t kMaxPiece = 0x7fffffff;
  return read_bulk(reinterpret_cast<unsigned char *>(buffer),
                   static_cast<int>(size < kMaxPiece ? size : kMaxPiece));
}

// A reply ends when a follow-up read brings nothing; the last pause lets a
// slow printer finish before the next request.
int receive_usb(char *buffer, std::size_t size) {
  int first = read_piece(buffer, size);
  if (first < 0) return -1;
  if (first == 0) {
    usleep(kNothingReadPause);
    return 0;
  }
  std::size_t total = static_cast<std::size_t>(first);
  for (int follow_up = 0; follow_up < kMaxFollowUpReads; ++follow_up) {
    if (total == size) break;
    int count = read_piece(buffer + total, size - total);
    if (count <= 0) {
      usleep(kReplyEndPause);
      break;
    }
    total += static_cast<std::size_t>(count);
  }
  return static_cast<int>(total);
}

int whole_usb_send(std::size_t length) {
  return static_cast<int>(length);
}

void save_usb(RouteStates &states) {
  states.usb.handle = dev_handle;
  states.usb.context = ctx;
  states.usb.endpoint_in = EP_in;
  states.usb.endpoint_out = EP_out;
  states.usb.device_owned = device_owned();
}

void restore_usb(const RouteStates &states) {
  dev_handle = states.usb.handle;
  ctx = states.usb.context;
  EP_in = states.usb.endpoint_in;
  EP_out = states.usb.endpoint_out;
  set_device_owned(states.usb.device_owned);
}

}  // namespace
}  // namespace pelu::usb

namespace pelu {

const Route kUsbRoute = {usb::send_usb, usb::receive_usb, usb::whole_usb_send,
                         usb::save_usb, usb::restore_usb};

}  // namespace pelu
