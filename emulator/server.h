// The TCP side of pelu-emu: one connection at a time, each fed to the
// printer until the client closes it.
#ifndef PELU_EMULATOR_SERVER_H
#define PELU_EMULATOR_SERVER_H

#include <string>

#include "options.h"
#include "printer.h"

namespace pelu::emu {

// Listens as the options say and serves until --once ends it; the exit
// status, with the reason on stderr on failure.
int serve(const Options &options, Printer &printer);

}  // namespace pelu::emu

#endif
