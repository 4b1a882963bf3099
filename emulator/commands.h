// Reads one command line (and its raw bytes) into the label being built or
// into the printer settings.
#ifndef PELU_EMULATOR_COMMANDS_H
#define PELU_EMULATOR_COMMANDS_H

#include <string_view>

#include "label.h"
#include "stream_parser.h"

namespace pelu::emu {

enum class Outcome { kDrawn, kSetting, kSkipped };

// Base em height in dots of a printer font id for "A" and "V"; 0 if unknown.
int font_height(std::string_view font_id);

Outcome read_command(const Command &command, Settings &settings, Label &label);

}  // namespace pelu::emu

#endif
