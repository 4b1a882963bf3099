// A batch preview: every label of a CSV batch as a page of one PDF, or as
// a PNG file of its own, each written whole or not at all.
#ifndef PELU_TOOL_SHEET_H
#define PELU_TOOL_SHEET_H

#include <cstddef>
#include <functional>
#include <string>

#include "pelu_label.h"

namespace pelu::cli {

// The labels of a CSV batch, by index from 0.
struct Batch {
  std::size_t count;
  std::function<pelu_label *(std::size_t)> label_at;
  std::string csv;  // the CSV file, for messages
};

// Throws UsageError unless `output` ends in .pdf or holds one number
// conversion (%d, %03d; %% for a percent sign).
void check_sheet_output(const std::string &output);

// Renders each label as pelu-emu draws it and writes them to `output`:
// a PDF with one page per label, each the label's size with its image at
// one dot = 72/dpi pt, or one PNG per label, numbered from 1. Nothing is
// left under the final names unless every label was written.
void write_sheet(const Batch &batch, const std::string &output, bool quiet);

}  // namespace pelu::cli

#endif
