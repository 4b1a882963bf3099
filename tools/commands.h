// The subcommands of pelu, each returning the exit status.
#ifndef PELU_TOOL_COMMANDS_H
#define PELU_TOOL_COMMANDS_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quick_forms.h"

namespace pelu::cli {

// What print and preview take to know the label(s).
struct LabelOptions {
  std::optional<std::string> file;  // "-": standard input
  QuickForms quick;
  std::vector<std::string> set;     // NAME=VALUE
  std::optional<int> copies;        // overrides the label's
  bool samples = false;             // fill fields from the file's "samples"
  std::vector<std::string> starts;  // N or NAME=N: where counters start
  std::optional<std::string> date;  // dates as of this, not the clock

  bool label_is_quick() const { return quick.any(); }
};

struct PrintOptions {
  LabelOptions label;
  std::optional<std::string> to;
  std::optional<std::string> csv;
  bool dry_run = false;
  bool quiet = false;
};

struct PreviewOptions {
  LabelOptions label;
  std::string output;  // "-": standard output; with csv a PDF or a pattern
  bool json = false;
  std::optional<std::string> csv;
  bool quiet = false;
};

// Sends a built stream through the open connection, as print and send do;
// false when the library failed (pelu_last_error says why).
bool send_stream(std::string_view bytes);

int run_print(const PrintOptions &options);
int run_preview(const PreviewOptions &options);
// The label stock a label file may name, one size a line.
int run_stock();
int run_send(const std::string &file, const std::optional<std::string> &to);
int run_status(const std::optional<std::string> &to);

}  // namespace pelu::cli

#endif
