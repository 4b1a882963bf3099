// The label rendered offline by the emulator's renderer: the library's
// command stream for it, fed to an emulated printer.
#ifndef PELU_TOOL_PREVIEW_H
#define PELU_TOOL_PREVIEW_H

#include <filesystem>
#include <string>

#include "label.h"

namespace pelu::cli {

struct PreviewResult {
  std::string report;  // the emulator's JSON report of the label
};

// Writes the first copy as a PNG to `output`; PrinterError when it cannot
// be written.
PreviewResult write_preview(const Label &label,
                            const std::filesystem::path &output);

}  // namespace pelu::cli

#endif
