// The JSON file beside each PNG: size, resolution, settings, the elements
// and the warnings of one label.
#ifndef PELU_EMULATOR_JSON_REPORT_H
#define PELU_EMULATOR_JSON_REPORT_H

#include <string>

#include "label.h"

namespace pelu::emu {

std::string json_report(const Label &label, const std::string &image_name);

}  // namespace pelu::emu

#endif
