// Moves bytes over a plain file descriptor: standard output, a pipe, a FIFO,
// a file, a terminal or a device node such as /dev/usb/lp0.
#include "fd_route.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <optional>

#include "error.h"
#include "pelu.h"
#include "route.h"
#include "send_timeout.h"

namespace pelu {
namespace {

constexpr int kNoDescriptor = -1;
// A writer that takes nothing again and again (a full device answering 0)
// would otherwise hold the caller for ever.
constexpr int kMaxEmptyWrites = 100;
constexpr int kEmptyWritePauseMs = 10;
constexpr size_t kMaxReply = 0x7fffffff;

int handed = kNoDescriptor;

int route_descriptor() {
  if (handed != kNoDescriptor) return handed;
  return device_file_open() ? fd_halvo : kNoDescriptor;
}

// poll's result: above 0 ready, 0 when the time passed.
int poll_for(int descriptor, short events, int timeout_ms) {
  pollfd watched{descriptor, events, 0};
  int ready;
  do {
    ready = poll(&watched, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready;
}

bool wait_for(int descriptor, short events, int timeout_ms) {
  return poll_for(descriptor, events, timeout_ms) > 0;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end
// the application; it is blocked for the write, and one raised by the write
// is taken back so it never reaches the process.
class PipeSignalGuard {
 public:
  PipeSignalGuard() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalGuard() {
    if (raised_ && !was_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_only_, nullptr, &no_wait) < 0 &&
             errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalGuard(const PipeSignalGuard &) = delete;
  PipeSignalGuard &operator=(const PipeSignalGuard &) = delete;

  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool was_pending_ = false;
  bool raised_ = false;
};

// Sentinels of write_whole for a descriptor that keeps taking nothing, and
// for one that took nothing within the send time-out.
constexpr int kTakesNothing = -1;
constexpr int kStalled = -2;

// Only pipes, FIFOs and sockets raise SIGPIPE; files, terminals and device
// nodes are written without the three signal calls of the guard.
bool may_raise_sigpipe(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return true;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

// How one write goes out while a send time-out is set. A blocking write
// cannot be bounded once it has started, so it is made only after poll has
// seen room, and no larger than what that room is sure to hold. Sockets and
// non-blocking descriptors return at once instead; regular files and block
// devices never wait for a reader.
struct BoundedWrites {
  bool poll_first = false;  // wait for room before each write
  bool as_send = false;     // a socket: send without blocking
  size_t largest = SIZE_MAX;
};

BoundedWrites bounded_writes(int descriptor) {
  BoundedWrites plan;
  if (send_timeout_ms() == 0) return plan;
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) ||
      S_ISBLK(status.st_mode))
    return plan;
  if (S_ISSOCK(status.st_mode)) {
    plan.as_send = true;
  } else if ((fcntl(descriptor, F_GETFL) & O_NONBLOCK) == 0) {
    plan.poll_first = true;
    plan.largest = PIPE_BUF;
  }
  return plan;
}

ssize_t write_piece(int descriptor, const char *bytes, size_t length,
                    const BoundedWrites &plan) {
  length = std::min(length, plan.largest);
  if (plan.as_send) return send(descriptor, bytes, length, MSG_DONTWAIT);
  return write(descriptor, bytes, length);
}

// 0 when every byte went out, else the errno of the failed write,
// kTakesNothing or kStalled.
int write_whole(int descriptor, const char *bytes, size_t length) {
  std::optional<PipeSignalGuard> guard;
  if (may_raise_sigpipe(descriptor)) guard.emplace();
  const BoundedWrites plan = bounded_writes(descriptor);
  size_t total = 0;
  int empty_writes = 0;
  while (total < length) {
    if (plan.poll_first &&
        poll_for(descriptor, POLLOUT, send_timeout_ms()) == 0)
      return kStalled;
    ssize_t written =
        write_piece(descriptor, bytes + total, length - total, plan);
    if (written > 0) {
      total += static_cast<size_t>(written);
      empty_writes = 0;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (poll_for(descriptor, POLLOUT, send_poll_timeout()) == 0)
        return kStalled;
      continue;
    }
    if (written < 0) {
      if (errno == EPIPE && guard) guard->note_broken_pipe();
      return errno;
    }
    if (++empty_writes > kMaxEmptyWrites) return kTakesNothing;
    wait_for(descriptor, POLLOUT, kEmptyWritePauseMs);
  }
  return 0;
}

int fail_not_connected() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: no descriptor handed over with "
              "pelu_set_descriptor and no device file opened with OpenDriver");
}

int fail_write(int error) {
  if (error == EPIPE)
    return fail(PELU_ERR_CLOSED, "the printer closed the connection");
  if (error == kTakesNothing)
    return fail(PELU_ERR_SEND,
                "cannot send to the printer: it takes no more data");
  if (error == kStalled) return fail_stalled();
  return fail_errno(PELU_ERR_SEND, error, "cannot send to the printer");
}

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what is there now; -1 on a read error, 0 at end of file or when a
// non-blocking descriptor has nothing after all.
ssize_t read_some(int descriptor, char *buffer, size_t size, bool &ended) {
  for (;;) {
    ssize_t count = read(descriptor, buffer, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (count == 0) ended = true;
    return count;
  }
}

void hand_descriptor(int descriptor) {
  handed = descriptor < 0 ? kNoDescriptor : descriptor;
}

// sendbuf over the descriptor: 1 when every byte went out, else -1.
int send_fd(const char *bytes, size_t length, bool) {
  int descriptor = route_descriptor();
  if (descriptor == kNoDescriptor) return fail_not_connected();
  int error = write_whole(descriptor, bytes, length);
  return error == 0 ? 1 : fail_write(error);
}

// RcvBuf over the descriptor: the count stored (0: nothing came), -1 when a
// read failed before anything was stored.
int receive_fd(char *buffer, size_t size) {
  int descriptor = route_descriptor();
  if (descriptor == kNoDescriptor) return fail_not_connected();
  if (size == 0) return 0;
  // The count is returned as an int.
  if (size > kMaxReply) size = kMaxReply;
  constexpr std::chrono::milliseconds kFirstByteWait{PELU_FD_FIRST_BYTE_MS};
  constexpr std::chrono::milliseconds kQuietEnd{PELU_FD_QUIET_MS};
  size_t total = 0;
  bool ended = false;
  auto deadline = Clock::now() + kFirstByteWait;
  while (total < size && !ended) {
    if (!wait_for(descriptor, POLLIN, milliseconds_until(deadline))) break;
    ssize_t count = read_some(descriptor, buffer + total, size - total, ended);
    if (count < 0) {
      if (total > 0) break;
      return fail_errno(PELU_ERR_RECEIVE, errno,
                        "cannot read from the printer");
    }
    if (count == 0) {
      if (Clock::now() >= deadline) break;
      continue;
    }
    total += static_cast<size_t>(count);
    deadline = Clock::now() + kQuietEnd;
  }
  return static_cast<int>(total);
}

int whole_fd_send(size_t) {
  return 1;
}

void save_fd(RouteStates &states) {
  states.fd.handed_descriptor = handed;
  states.fd.device_file = fd_halvo;
  states.fd.device_file_flags = flags;
  states.fd.device_file_owned = device_file_owned();
}

void restore_fd(const RouteStates &states) {
  hand_descriptor(states.fd.handed_descriptor);
  fd_halvo = states.fd.device_file;
  flags = states.fd.device_file_flags;
  set_device_file_owned(states.fd.device_file_owned);
}

}  // namespace

const Route kFdRoute = {send_fd, receive_fd, whole_fd_send, save_fd,
                        restore_fd};

}  // namespace pelu

void pelu_set_descriptor(int descriptor) {
  pelu::hand_descriptor(descriptor);
}
