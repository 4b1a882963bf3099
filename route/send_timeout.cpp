// Printers stop reading when they are paused or out of labels; without a
// bound a send to one waits for ever.
#include "send_timeout.h"

#include "error.h"
#include "pelu.h"

namespace pelu {
namespace {

int timeout_ms = 0;

}  // namespace

int send_timeout_ms() {
  return timeout_ms;
}

void restore_send_timeout(int milliseconds) {
  timeout_ms = milliseconds;
}

int set_send_timeout(int milliseconds) {
  if (milliseconds < 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "time-out is negative: %d ms",
                milliseconds);
  }
  timeout_ms = milliseconds;
  return 1;
}

int send_poll_timeout() {
  return timeout_ms > 0 ? timeout_ms : -1;
}

int fail_stalled() {
  return fail(PELU_ERR_TIMEOUT, "the printer took no data for %d ms",
              timeout_ms);
}

}  // namespace pelu

int pelu_set_timeout(int milliseconds) {
  return pelu::set_send_timeout(milliseconds);
}
