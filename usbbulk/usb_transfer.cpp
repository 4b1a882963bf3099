// Bulk transfers: synchronous OUT, asynchronous IN with a one-second limit.
#include "pelu.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

// The read's own completion callback: it marks the transfer finished so that
// the wait ends exactly then, and reports the status.
void LIBUSB_CALL markCompleted(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
  reportTransferStatus(*transfer);
}

// Event handling that fails is simply repeated; libusb ends the transfer by
// its time-out at the latest, so the flag is always set in the end.
void waitForCompletion(int &completed) {
  while (completed == 0) libusb_handle_events_completed(ctx, &completed);
}

int readResult(const libusb_transfer &transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_CANCELLED:
    case LIBUSB_TRANSFER_NO_DEVICE:
      return transfer.actual_length;
    default:
      return -1;
  }
}

}  // namespace

int writeBulk(const unsigned char *data, std::size_t length) {
  // libusb counts in int: a larger block goes out in part, and the caller's
  // write loop sends the rest.
  const int chunk = static_cast<int>(
      std::min<std::size_t>(length, std::numeric_limits<int>::max()));
  int transferred = 0;
  // An OUT transfer only reads the buffer; libusb's signature is not const.
  const int status = libusb_bulk_transfer(
      dev_handle, static_cast<unsigned char>(EP_out & 0xff),
      const_cast<unsigned char *>(data), chunk, &transferred, 0);
  return status == 0 ? transferred : -1;
}

int readBulk(unsigned char *buffer, int size) {
  const Transfer transfer(libusb_alloc_transfer(0));
  if (!transfer) return -1;
  int completed = 0;
  libusb_fill_bulk_transfer(transfer.get(), dev_handle,
                            static_cast<unsigned char>(EP_in & 0xff), buffer,
                            size, markCompleted, &completed, kReadTimeoutMs);
  if (libusb_submit_transfer(transfer.get()) < 0) return -1;
  waitForCompletion(completed);
  return readResult(*transfer);
}

void reportTransferStatus(const libusb_transfer &transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_ERROR:
      puts("RANSFER_ERROR error");
      break;
    case LIBUSB_TRANSFER_CANCELLED:
      puts("CANCELLED error");
      break;
    case LIBUSB_TRANSFER_STALL:
      puts("STALL error");
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      puts("NO_DEVIC error");
      break;
    case LIBUSB_TRANSFER_OVERFLOW:
      puts("OVERFLOW error");
      break;
    default:
      break;
  }
}

}  // namespace pelu::usb
