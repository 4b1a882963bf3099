/*
 * Blocks the two signals and opens a descriptor for them, lifting the block again if that fails;
 * the destructor drains the descriptor, closes it and only then restores the old mask.
 */
#include "stop_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace pelu::emu {

StopSignals::StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &stops, &previous_) != 0) return;
  // SFD_NONBLOCK is what ends the loop in take(): with nothing pending, read() gives -1 instead of
  // waiting.
  fd_ = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

StopSignals::~StopSignals() {
  if (fd_ < 0) return;
  take();  // a stop already answered must not end the process on unblocking
  close(fd_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::take() const {
  signalfd_siginfo info;
  while (fd_ >= 0 && read(fd_, &info, sizeof info) == sizeof info) {
  }
}

}  // namespace pelu::emu
