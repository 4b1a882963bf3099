// The TCP side of pelu-emu: one connection at a time, each fed to the
// printer until the client closes it, goes idle for too long, or a stop is
// asked.
#ifndef PELU_EMULATOR_SERVER_H
#define PELU_EMULATOR_SERVER_H

#include "options.h"
#include "printer.h"
#include "stop_signals.h"

namespace pelu::emu {

// Listens as the options say and serves until --once or a stop signal ends
// it; the exit status, with the reason on stderr on failure.
int serve(const Options &options, Printer &printer, const StopSignals &stop);

}  // namespace pelu::emu

#endif
