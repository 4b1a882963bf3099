// SIGTERM and SIGINT as a descriptor that poll() waits on, so that a stop
// request is taken between two reads, never in the middle of writing a
// label. The signals are blocked for the whole process: create this first
// in main, before any thread, so that every thread inherits the mask.
#ifndef PELU_EMULATOR_STOP_SIGNALS_H
#define PELU_EMULATOR_STOP_SIGNALS_H

#include <signal.h>

namespace pelu::emu {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals &) = delete;
  StopSignals &operator=(const StopSignals &) = delete;

  // Readable once a stop was asked; -1 if the descriptor could not be made
  // (the signals then keep their default action).
  int fd() const { return fd_; }
  // Consumes the pending stop request, if any.
  void take() const;

 private:
  sigset_t previous_{};
  int fd_ = -1;
};

}  // namespace pelu::emu

#endif
