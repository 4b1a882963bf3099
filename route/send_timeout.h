// The send time-out of the current printer record: how long one wait for
// the printer to take more bytes may last before the send gives up.
#ifndef PELU_SEND_TIMEOUT_H
#define PELU_SEND_TIMEOUT_H

namespace pelu {

// 0 (the default) sets no bound: sends wait as long as the printer takes
// nothing, as they always did.
int send_timeout_ms();
void restore_send_timeout(int milliseconds);
// pelu_set_timeout: 1, or -1 for a negative time.
int set_send_timeout(int milliseconds);

// The bound for poll: -1 (no bound) while none is set.
int send_poll_timeout();
// Records that the printer took nothing within the time; returns -1.
int fail_stalled();

}  // namespace pelu

#endif  // PELU_SEND_TIMEOUT_H
