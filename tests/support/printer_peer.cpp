// Loopback printer stand-ins; see printer_peer.h.
#include "printer_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace pelu::test {

namespace {

// Reads errno when the exception is built, so call it straight after the failing system call.
// std::system_error derives from std::runtime_error, the type the header promises.
[[noreturn]] void fail(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Non-blocking, so reading an empty counter or writing a full one returns at once instead of
// hanging a thread.
Fd make_wake_event() {
  Fd event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (event.get() < 0) fail("eventfd");
  return event;
}

void signal_wake(const Fd &event) {
  uint64_t one = 1;
  // A full counter already wakes the reader, so a failed write loses nothing.
  [[maybe_unused]] ssize_t written = write(event.get(), &one, sizeof one);
}

// Waits until `descriptor` is readable or `wake` fires; true for readable.
bool readable_or_woken(int descriptor, const Fd &wake) {
  pollfd watched[2] = {{descriptor, POLLIN, 0}, {wake.get(), POLLIN, 0}};
  for (;;) {
    int ready = poll(watched, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake event wins over waiting data and is left unread, so later calls also return false
    // at once.
    if (ready < 0 || watched[1].revents != 0) return false;
    return watched[0].revents != 0;
  }
}

}  // namespace

// The source gives up its descriptor first and is left holding -1, so only one object ever closes
// it.
Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int Fd::release() {
  int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

void Fd::reset(int descriptor) {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = descriptor;
}

// ---------------------------------------------------------------------------
// PrinterPeer

PrinterPeer::PrinterPeer(Behaviour behaviour)
    : behaviour_(std::move(behaviour)),
      listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      wake_(make_wake_event()),
      stalling_(behaviour_.stall) {
  if (listener_.get() < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one.
  address.sin_port = 0;
  if (bind(listener_.get(), reinterpret_cast<sockaddr *>(&address),
           sizeof address) != 0)
    fail("bind");
  if (listen(listener_.get(), 4) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (getsockname(listener_.get(), reinterpret_cast<sockaddr *>(&address),
                  &length) != 0)
    fail("getsockname");
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the listener and the wake event at once, and a throw
  // further up then leaves no running thread behind.
  thread_ = std::thread(&PrinterPeer::serve, this);
}

PrinterPeer::~PrinterPeer() {
  {
    // The flag must be set before the signal. The other way round, the thread could consume the
    // wake, find stopping_ still false and go back to an endless poll.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_wake(wake_);
  thread_.join();
}

void PrinterPeer::serve() {
  if (accept_client()) record_until_end();
  finish();
}

bool PrinterPeer::accept_client() {
  // The stall is not honoured here, so a stalling peer still accepts its client and only the
  // reading is held back.
  if (!wait_readable(listener_.get(), false)) return false;
  Fd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (client.get() < 0) return false;
  // Sent before accepted_ is set, so once wait_accepted() returns true the greeting is already on
  // its way. MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
  // would end the test program.
  if (!behaviour_.greeting.empty() &&
      send(client.get(), behaviour_.greeting.data(), behaviour_.greeting.size(),
           MSG_NOSIGNAL) < 0)
    return false;
  std::lock_guard lock(mutex_);
  connection_ = std::move(client);
  accepted_ = true;
  changed_.notify_all();
  return true;
}

// Waits until `descriptor` is readable; false when the peer is told to
// stop. A stalling peer does not look at the descriptor until the stall
// ends; every other wake-up just makes it look at its flags again.
bool PrinterPeer::wait_readable(int descriptor, bool honour_stall) {
  for (;;) {
    bool watch_descriptor;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      watch_descriptor = !(honour_stall && stalling_);
    }
    pollfd watched[2] = {{wake_.get(), POLLIN, 0}, {descriptor, POLLIN, 0}};
    // While stalling, only the wake event is polled; the second entry keeps its zero revents, so
    // the check at the end of the loop cannot take it for readable.
    int ready = poll(watched, watch_descriptor ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (watched[0].revents != 0) {
      uint64_t count;
      // Reading resets the counter to zero; otherwise every later poll would return immediately
      // and the loop would spin.
      [[maybe_unused]] ssize_t taken = read(wake_.get(), &count, sizeof count);
      continue;
    }
    if (watched[1].revents != 0) return true;
  }
}

void PrinterPeer::record_until_end() {
  int descriptor;
  {
    std::lock_guard lock(mutex_);
    // The copy stays valid without the lock, because only finish() closes the connection and it
    // runs later on this same thread.
    descriptor = connection_.get();
  }
  char chunk[65536];
  for (;;) {
    size_t wanted = sizeof chunk;
    {
      std::lock_guard lock(mutex_);
      // Cannot wrap, since each recv is capped at what is left. With close_after at 100000, a full
      // first chunk of 65536 leaves 34464 for the next; a limit of 0 ends the connection without
      // reading.
      size_t left = behaviour_.close_after - received_.size();
      if (left == 0) return;
      if (left < wanted) wanted = left;
    }
    if (!wait_readable(descriptor, true)) return;
    ssize_t count = recv(descriptor, chunk, wanted, 0);
    if (count < 0 && errno == EINTR) continue;
    // Zero means the client has closed its sending side; errors end the recording in the same way.
    if (count <= 0) return;
    std::lock_guard lock(mutex_);
    received_.append(chunk, static_cast<size_t>(count));
    changed_.notify_all();
  }
}

// Runs however serve() ends, even when no client was accepted, so waiters on closed_ are released
// in every case.
void PrinterPeer::finish() {
  std::lock_guard lock(mutex_);
  connection_.reset();
  closed_ = true;
  changed_.notify_all();
}

std::string PrinterPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool PrinterPeer::wait_for_bytes(size_t count,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return received_.size() >= count; });
}

std::string PrinterPeer::wait_closed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_; });
  return received_;
}

bool PrinterPeer::wait_accepted(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Also wakes on closed_, so a peer that ended without a client fails at once instead of using up
  // the time-out; the final test of accepted_ tells the two apart.
  return changed_.wait_for(lock, timeout, [&] {
    return accepted_ || closed_;
  }) && accepted_;
}

bool PrinterPeer::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool PrinterPeer::reply(std::string_view bytes) {
  if (!wait_accepted()) return false;
  // Held through the whole send so that finish() cannot close the descriptor midway. Recording and
  // the getters wait meanwhile.
  std::lock_guard lock(mutex_);
  if (connection_.get() < 0) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t count = send(connection_.get(), bytes.data() + sent,
                         bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

void PrinterPeer::close_connection() {
  // Without this wait, stopping_ could end the thread before it had accepted the client.
  if (!wait_accepted()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_wake(wake_);
  wait_closed();
}

void PrinterPeer::stop_stalling() {
  {
    std::lock_guard lock(mutex_);
    stalling_ = false;
  }
  // A stalled thread polls only the wake event, so it would not notice the cleared flag without
  // this signal.
  signal_wake(wake_);
}

// ---------------------------------------------------------------------------
// RecordChannel

int RecordChannel::open_pair() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
    fail("socketpair");
  test_end_.reset(ends[1]);
  wake_ = make_wake_event();
  thread_ = std::thread(&RecordChannel::drain, this);
  return ends[0];
}

// Moves every record waiting on the test end into records_, in order.
void RecordChannel::take_pending_locked() {
  for (;;) {
    char probe;
    ssize_t size =
        recv(test_end_.get(), &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size <= 0) return;
    std::string record(static_cast<size_t>(size), '\0');
    if (recv(test_end_.get(), record.data(), record.size(), MSG_DONTWAIT) !=
        size)
      return;
    records_.push_back(std::move(record));
  }
}

void RecordChannel::drain() {
  for (;;) {
    int descriptor;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || test_end_.get() < 0) return;
      descriptor = test_end_.get();
    }
    // Polls without the lock, so records() may empty the socket first; the non-blocking reads in
    // take_pending_locked() then simply find nothing.
    if (!readable_or_woken(descriptor, wake_)) return;
    std::lock_guard lock(mutex_);
    if (stopping_ || test_end_.get() < 0) return;
    take_pending_locked();
    pollfd end{descriptor, POLLIN, 0};
    // Readable but nothing taken: the library end has gone away.
    if (poll(&end, 1, 0) == 1 && (end.revents & POLLHUP)) {
      // Picks up records sent between the first take and the hang-up. The thread then ends, as a
      // hung-up socket would make every further poll return at once.
      take_pending_locked();
      return;
    }
  }
}

std::vector<std::string> RecordChannel::records() {
  std::lock_guard lock(mutex_);
  // Reads the socket directly, so a record sent just before this call is included even if the
  // thread has not got to it yet.
  if (test_end_.get() >= 0) take_pending_locked();
  std::vector<std::string> taken;
  taken.swap(records_);
  return taken;
}

// Takes the records as records() does, so a second call returns only what arrived since.
std::string RecordChannel::bytes() {
  std::string joined;
  for (const std::string &record : records()) joined += record;
  return joined;
}

bool RecordChannel::reply(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  return test_end_.get() >= 0 &&
         send(test_end_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(bytes.size());
}

void RecordChannel::close_test_end() {
  // The thread must be gone before the descriptor is closed, since it polls a copy of the number
  // outside the lock. Records still queued are saved first and stay available through records().
  stop_draining();
  std::lock_guard lock(mutex_);
  take_pending_locked();
  test_end_.reset();
}

void RecordChannel::stop_draining() {
  // Makes a second call harmless, as when the destructor follows close_test_end().
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  signal_wake(wake_);
  // Joined with the lock released, because drain() needs the mutex to see stopping_.
  thread_.join();
}

}  // namespace pelu::test
