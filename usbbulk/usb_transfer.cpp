// Bulk transfers: synchronous OUT, asynchronous IN with a one-second limit.
#include "pelu.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "error.h"
#include "send_timeout.h"
#include "usb_resources.h"
#include "usb_transport.h"

namespace pelu::usb {
namespace {

// The read's own completion callback: it marks the transfer finished so that
// the wait ends exactly then, and reports the status.
void LIBUSB_CALL mark_completed(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
  report_transfer_status(*transfer);
}

// Event handling that fails is simply repeated; libusb ends the transfer by
// its time-out at the latest, so the flag is always set in the end.
void wait_for_completion(int &completed) {
  while (completed == 0) libusb_handle_events_completed(ctx, &completed);
}

const char *failed_status_text(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_STALL:
      return "the printer stalled the transfer";
    case LIBUSB_TRANSFER_OVERFLOW:
      return "the printer sent more than the buffer holds";
    default:
      return "the transfer failed";
  }
}

int read_result(const libusb_transfer &transfer) {
  switch (transfer.status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_CANCELLED:
    case LIBUSB_TRANSFER_NO_DEVICE:
      return transfer.actual_length;
    default:
      return fail(PELU_ERR_RECEIVE, "cannot read from the printer: %s",
                  failed_status_text(transfer.status));
  }
}

// libusb would follow a null handle; any other stale handle is the
// caller's to avoid, as before.
int not_open() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: the USB printer is not open");
}

}  // namespace

// libusb reports a refused submission as a plain I/O error; the system's
// reason is the errno of that same call, cleared before it so that nothing
// left over from earlier calls is taken for it.
BulkWrite write_bulk(const unsigned char *data, std::size_t length) {
  // libusb counts in int: a larger block goes out in part, and the caller's
  // write loop sends the rest.
  const int chunk = static_cast<int>(
      std::min<std::size_t>(length, std::numeric_limits<int>::max()));
  if (dev_handle == nullptr) return {not_open(), false};
  int transferred = 0;
  errno = 0;
  // An OUT transfer only reads the buffer; libusb's signature is not const.
  const int status = libusb_bulk_transfer(
      dev_handle, static_cast<unsigned char>(EP_out & 0xff),
      const_cast<unsigned char *>(data), chunk, &transferred,
      static_cast<unsigned>(send_timeout_ms()));
  const bool busy = errno == EAGAIN;
  // A transfer that timed out after some bytes has made progress.
  if (status == LIBUSB_ERROR_TIMEOUT && transferred > 0) {
    return {transferred, false};
  }
  if (status == LIBUSB_ERROR_TIMEOUT) return {fail_stalled(), false};
  if (status != 0) {
    return {fail(PELU_ERR_SEND, "cannot send to the printer: %s",
                 libusb_error_name(status)),
            busy};
  }
  return {transferred, false};
}

int read_bulk(unsigned char *buffer, int size) {
  if (dev_handle == nullptr) return not_open();
  const Transfer transfer(libusb_alloc_transfer(0));
  if (!transfer) {
    return fail(PELU_ERR_NO_MEMORY, "no memory for a USB transfer");
  }
  int completed = 0;
  libusb_fill_bulk_transfer(transfer.get(), dev_handle,
                            static_cast<unsigned char>(EP_in & 0xff), buffer,
                            size, mark_completed, &completed, kReadTimeoutMs);
  if (const int error = libusb_submit_transfer(transfer.get()); error < 0) {
    return fail(PELU_ERR_RECEIVE, "cannot read from the printer: %s",
                libusb_error_name(error));
  }
  wait_for_completion(completed);
  return read_result(*transfer);
}

void report_transfer_status(const libusb_transfer &transfer) {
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

int writeUSB(const unsigned char *data, size_t length) {
  return pelu::usb::write_bulk(data, length).written;
}

int readUSB(unsigned char *buffer, int size) {
  return pelu::usb::read_bulk(buffer, size);
}

void callbackUSBTransferComplete(struct libusb_transfer *transfer) {
  pelu::usb::report_transfer_status(*transfer);
}
