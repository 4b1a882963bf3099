/*
 * Moves the tool's own output to private copies of descriptors 1 and 2, so that what the library
 * prints there can be redirected apart from it. keep_own_streams runs first and sets the
 * file-level descriptors; out() and err() then buffer through DescriptorBuffer, which writes to
 * them. LibraryMessages silences descriptor 2 while it lives, unless keep_own_streams was told to
 * be verbose.
 */
#include "own_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <streambuf>

namespace pelu::cli {
namespace {

int output_fd = STDOUT_FILENO;
int error_fd = STDERR_FILENO;
bool show_library_messages = true;

// An ostream buffer writing to a descriptor, flushed when full, on flush
// and at exit.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(const int &descriptor) : descriptor_(descriptor) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  ~DescriptorBuffer() override { drain(); }
  DescriptorBuffer(const DescriptorBuffer &) = delete;
  DescriptorBuffer &operator=(const DescriptorBuffer &) = delete;

 protected:
  int overflow(int c) override {
    if (!drain()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char *next = pbase();
    bool written = true;
    while (next < pptr()) {
      ssize_t count = write(descriptor_, next, pptr() - next);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        written = false;
        break;
      }
      next += count;
    }
    // Emptied after a failure too: the unsent bytes are dropped and the stream's error state tells
    // of it, so a dead reader can't fill the buffer for good.
    setp(buffer_, buffer_ + sizeof buffer_);
    return written;
  }

  // A reference, so each write uses the current number even if keep_own_streams changed it after
  // the stream was made.
  const int &descriptor_;
  char buffer_[8192];
};

// A stream over one of the kept descriptors; standard error's is flushed
// after every message, as std::cerr is.
struct DescriptorStream {
  DescriptorStream(const int &descriptor, bool flush_each)
      : buffer(descriptor), stream(&buffer) {
    if (flush_each) stream.setf(std::ios::unitbuf);
  }
  DescriptorBuffer buffer;
  std::ostream stream;
};

// Descriptors 0 to 2 are kept open: a socket opened later must never take
// the place of a closed standard output the library prints to.
void occupy_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) == -1) {
      int null = open("/dev/null", O_RDWR);
      // open takes the lowest free number, so null is normally the missing descriptor itself and
      // must then stay open.
      if (null >= 0 && null != descriptor) {
        dup2(null, descriptor);
        close(null);
      }
    }
  }
}

void point_at(int descriptor, int target) {
  if (target >= 0) dup2(target, descriptor);
}

int open_null() {
  return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

}  // namespace

void keep_own_streams(bool verbose) {
  occupy_standard_descriptors();
  // The lowest free number from 3 up, clear of the standard three, and closed in any program
  // started by exec.
  output_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  error_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  show_library_messages = verbose;
  std::fflush(stdout);
  if (verbose) {
    point_at(STDOUT_FILENO, STDERR_FILENO);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return;
  }
  int null = open_null();
  point_at(STDOUT_FILENO, null);
  if (null >= 0) close(null);
}

std::ostream &out() {
  static DescriptorStream output(output_fd, false);
  return output.stream;
}

std::ostream &err() {
  static DescriptorStream error(error_fd, true);
  return error.stream;
}

int output_descriptor() {
  return output_fd;
}

int error_descriptor() {
  return error_fd;
}

LibraryMessages::LibraryMessages() {
  if (show_library_messages) return;
  // Text already buffered belongs to the real standard error, so it leaves before the switch; the
  // destructor flushes again so that silenced text does not come out after the restore.
  std::fflush(stderr);
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int null = open_null();
  point_at(STDERR_FILENO, null);
  if (null >= 0) close(null);
}

LibraryMessages::~LibraryMessages() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

}  // namespace pelu::cli
