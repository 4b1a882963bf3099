// The writer route (nowConn == 3): the bytes of each send go to a function
// of the application, which owns the printer's device itself.
#include "pelu.h"

#include <chrono>
#include <thread>

#include "error.h"
#include "route.h"
#include "send_timeout.h"

namespace pelu {
namespace {

using Clock = std::chrono::steady_clock;

// A writer that takes nothing again and again would otherwise hold the
// caller for ever.
constexpr int kMaxEmptyWrites = 100;
constexpr std::chrono::milliseconds kEmptyWritePause{10};
constexpr std::size_t kMaxReply = 0x7fffffff;

WriterRouteState writer;

int fail_no_writer() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: no writer set with pelu_set_writer");
}

// Without a time-out a writer may take nothing a bounded number of times;
// with one, for that long since it last took a byte.
bool gave_up_waiting(int empty_writes, Clock::time_point last_progress) {
  const int timeout_ms = send_timeout_ms();
  if (timeout_ms == 0) {
    if (empty_writes <= kMaxEmptyWrites) return false;
    fail(PELU_ERR_SEND, "cannot send to the printer: it takes no more data");
    return true;
  }
  if (Clock::now() - last_progress < std::chrono::milliseconds(timeout_ms)) {
    return false;
  }
  fail_stalled();
  return true;
}

// 1 when the writer took every byte, else -1.
int send_writer(const char *bytes, std::size_t length, bool) {
  if (writer.write == nullptr) return fail_no_writer();
  std::size_t total = 0;
  int empty_writes = 0;
  auto last_progress = Clock::now();
  while (total < length) {
    const std::size_t offered = length - total;
    const long taken = writer.write(writer.context, bytes + total, offered);
    if (taken < 0) {
      return fail(PELU_ERR_SEND,
                  "cannot send to the printer: the write function failed");
    }
    if (static_cast<unsigned long>(taken) > offered) {
      return fail(PELU_ERR_SEND,
                  "cannot send to the printer: the write function took %ld "
                  "bytes of %zu offered",
                  taken, offered);
    }
    if (taken > 0) {
      total += static_cast<std::size_t>(taken);
      empty_writes = 0;
      last_progress = Clock::now();
      continue;
    }
    if (gave_up_waiting(++empty_writes, last_progress)) return -1;
    std::this_thread::sleep_for(kEmptyWritePause);
  }
  return 1;
}

// One call of the read function for the whole buffer: its count, or -1.
int receive_writer(char *buffer, std::size_t size) {
  if (writer.write == nullptr) return fail_no_writer();
  if (writer.read == nullptr) {
    return fail(PELU_ERR_NOT_CONNECTED,
                "no printer connection: the writer has no read function");
  }
  if (size == 0) return 0;
  // The count is returned as an int.
  if (size > kMaxReply) size = kMaxReply;
  const long count = writer.read(writer.context, buffer, size);
  if (count < 0) {
    return fail(PELU_ERR_RECEIVE,
                "cannot read from the printer: the read function failed");
  }
  if (static_cast<unsigned long>(count) > size) {
    return fail(PELU_ERR_RECEIVE,
                "cannot read from the printer: the read function stored %ld "
                "bytes in a buffer of %zu",
                count, size);
  }
  return static_cast<int>(count);
}

int whole_writer_send(std::size_t) {
  return 1;
}

void save_writer(RouteStates &states) {
  states.writer = writer;
}

void restore_writer(const RouteStates &states) {
  writer = states.writer;
}

int set_writer(pelu_write_fn write_fn, pelu_read_fn read_fn, void *context) {
  if (write_fn == nullptr && read_fn != nullptr) {
    return fail(PELU_ERR_BAD_ARGUMENT,
                "a read function needs a write function: pelu_set_writer was "
                "given a read function alone");
  }
  writer = write_fn == nullptr ? WriterRouteState{}
                               : WriterRouteState{write_fn, read_fn, context};
  return 1;
}

}  // namespace

const Route kWriterRoute = {send_writer, receive_writer, whole_writer_send,
                            save_writer, restore_writer};

}  // namespace pelu

int pelu_set_writer(pelu_write_fn write_fn, pelu_read_fn read_fn,
                    void *context) {
  return pelu::set_writer(write_fn, read_fn, context);
}
