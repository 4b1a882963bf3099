// The error record: per thread, like errno, so a thread asks about its own
// last failure.
#include "error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pelu.h"

namespace pelu {
namespace {

constexpr std::size_t kMessageCapacity = 512;

struct ErrorRecord {
  int code = PELU_ERR_NONE;
  char message[kMessageCapacity] = {};
};

thread_local ErrorRecord last;

// The application may read errno after a failure, so recording leaves it
// as the failing call set it.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept &) = delete;
  ErrnoKept &operator=(const ErrnoKept &) = delete;

 private:
  int saved_;
};

// vsnprintf always terminates the text and cuts what does not fit.
void record(int code, const char *format, va_list arguments) {
  last.code = code;
  std::vsnprintf(last.message, sizeof last.message, format, arguments);
}

void append_reason(int errnum) {
  char reason[256];
  // The GNU strerror_r may return a static text instead of filling reason.
  const char *text = strerror_r(errnum, reason, sizeof reason);
  const std::size_t used = std::strlen(last.message);
  std::snprintf(last.message + used, sizeof last.message - used, ": %s", text);
}

}  // namespace

int fail(int code, const char *format, ...) {
  const ErrnoKept kept;
  va_list arguments;
  va_start(arguments, format);
  record(code, format, arguments);
  va_end(arguments);
  return -1;
}

int fail_errno(int code, int errnum, const char *format, ...) {
  const ErrnoKept kept;
  va_list arguments;
  va_start(arguments, format);
  record(code, format, arguments);
  va_end(arguments);
  append_reason(errnum);
  return -1;
}

int last_error() {
  return last.code;
}

const char *error_message() {
  return last.message;
}

void clear_error() {
  last = ErrorRecord{};
}

}  // namespace pelu

int pelu_last_error(void) {
  return pelu::last_error();
}

const char *pelu_error_message(void) {
  return pelu::error_message();
}

void pelu_clear_error(void) {
  pelu::clear_error();
}
