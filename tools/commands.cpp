/*
 * Runs each subcommand: turns its options into labels, raw bytes or a status query and, except for
 * the preview, passes them to a printer. Labels, CSV rows and files are read and checked in full
 * before a Connection is constructed, so bad input throws UsageError while no route is open. The
 * library's send and receive calls take no connection argument; they use the route that the live
 * Connection opened, which must therefore stay in scope until the last of them. Each command
 * returns 0 on success and reports failure by throwing.
 */
#include "commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "csv_rows.h"
#include "destination.h"
#include "emit.h"
#include "failure.h"
#include "pelu.h"
#include "preview.h"
#include "progress.h"

namespace pelu::cli {
namespace {

constexpr size_t kSendChunk = 64 * 1024;
constexpr size_t kReplyCapacity = 4096;
// Both routes that can answer wait this long for the first byte: three
// quiet seconds on TCP, PELU_FD_FIRST_BYTE_MS on a device node.
constexpr int kReplyWaitSeconds = PELU_FD_FIRST_BYTE_MS / 1000;

// Splits at the first '=', so "A=b=c" gives A the value "b=c" and "A=" gives it an empty one. A
// name given twice keeps its last value.
FieldValues parse_settings(const std::vector<std::string> &settings) {
  FieldValues values;
  for (const std::string &setting : settings) {
    auto equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError("--set '" + setting + "': expected NAME=VALUE");
    values[setting.substr(0, equals)] = setting.substr(equals + 1);
  }
  return values;
}

// A label file is read and parsed once; each row fills a copy.
class LabelTemplate {
 public:
  explicit LabelTemplate(const LabelOptions &options) : options_(options) {
    if (options.file && options.label_is_quick())
      throw UsageError("give a label file or quick forms, not both");
    if (options.file) {
      std::filesystem::path path = *options.file;
      // The second member is the label file's own folder; quick forms, having no file, get the
      // working directory instead.
      source_ = {path.string(), path.parent_path()};
      document_ = read_label_file(path);
    } else if (!options.quick.any()) {
      throw UsageError(
          "nothing to print: give a label file or --text, --barcode, --qr or "
          "--image");
    } else {
      source_ = {"the command line", std::filesystem::current_path()};
    }
  }

  // Quick forms are laid out anew for each row, from its values.
  Label fill(const FieldValues &values) const {
    Label label =
        options_.file
            ? make_label(document_, values, source_)
            : make_label(quick_label(options_.quick, values), values, source_);
    // Without an override the count that make_label put in the label stands.
    if (options_.copies) label.copies = *options_.copies;
    return label;
  }

 private:
  // Held by reference, so the options must outlive the template; a LabelOptions temporary must not
  // be passed in.
  const LabelOptions &options_;
  LabelSource source_;
  nlohmann::json document_;
};

// Every label of the run, all checked before anything is sent.
std::vector<Label> labels_for(const PrintOptions &options) {
  // Without a CSV file the result is one label; with one it is a label per data row, in file
  // order. The template is built first, so a bad label file is reported before the CSV file is
  // opened.
  FieldValues settings = parse_settings(options.label.set);
  LabelTemplate layout(options.label);
  if (!options.csv) return {layout.fill(settings)};
  std::vector<Label> labels;
  for (const CsvRow &row : read_csv(*options.csv)) {
    FieldValues values = row.values;
    // --set applies to every row and wins over a column of the same name.
    for (const auto &[name, value] : settings) values[name] = value;
    // Only UsageError gains the file name and row number; other exceptions pass through as they
    // are.
    try {
      labels.push_back(layout.fill(values));
    } catch (const UsageError &error) {
      throw UsageError(*options.csv + " row " + std::to_string(row.line) +
                       ": " + error.what());
    }
  }
  return labels;
}

std::string read_whole_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw UsageError("cannot open '" + path + "': " + std::strerror(errno));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Destination destination_for(const std::optional<std::string> &to) {
  return parse_destination(to ? *to : default_destination());
}

}  // namespace

int run_print(const PrintOptions &options) {
  // A dry run replaces --to with "-", so the stream goes to standard output and neither --to nor
  // PELU_PRINTER is looked at.
  Destination destination = destination_for(
      options.dry_run ? std::optional<std::string>("-") : options.to);
  std::vector<Label> labels = labels_for(options);
  Connection connection(destination);
  Progress progress(labels.size(), options.csv.has_value());
  for (const Label &label : labels) {
    // Cleared for each label, so that failure() quotes a reason from this label's calls and not a
    // stale one.
    pelu_clear_error();
    if (!send_label(label))
      throw PrinterError(connection.failure(
          "cannot send label " + std::to_string(progress.done() + 1) + " of " +
          std::to_string(labels.size())));
    progress.step();
  }
  progress.finish(destination.uri);
  return 0;
}

// Opens no Connection, so no printer is needed. The JSON report goes to standard output only when
// asked for.
int run_preview(const PreviewOptions &options) {
  Label label =
      LabelTemplate(options.label).fill(parse_settings(options.label.set));
  PreviewResult result = write_preview(label, options.output);
  if (options.json) std::cout << result.report;
  return 0;
}

int run_send(const std::string &file, const std::optional<std::string> &to) {
  Destination destination = destination_for(to);
  std::string bytes = read_whole_file(file);
  Connection connection(destination);
  pelu_clear_error();
  // A file of 150000 bytes goes out as 65536, 65536 and 18928 bytes. An empty file skips the loop
  // and still counts as success.
  for (size_t offset = 0; offset < bytes.size(); offset += kSendChunk) {
    size_t length = std::min(kSendChunk, bytes.size() - offset);
    if (sendbuf(bytes.data() + offset, length) == -1)
      throw PrinterError(connection.failure("cannot send '" + file + "'"));
  }
  return 0;
}

int run_status(const std::optional<std::string> &to) {
  Destination destination = destination_for(to);
  if (!can_answer(destination))
    throw UsageError(
        "status needs a printer that answers: tcp://, usb or "
        "file: on a device node, not '" +
        destination.uri + "'");
  Connection connection(destination);
  pelu_clear_error();
  if (sendcommand("~S") == -1)
    throw PrinterError(connection.failure("cannot send the status query"));
  std::string reply(kReplyCapacity, '\0');
  int count = RcvBuf(reply.data(), reply.size());
  // An error and a wait that brought nothing are treated alike. The check also keeps a negative
  // count from reaching the cast to size_t below.
  if (count <= 0)
    throw PrinterError(connection.failure("no status reply came within " +
                                          std::to_string(kReplyWaitSeconds) +
                                          " s"));
  reply.resize(static_cast<size_t>(count));
  // Strips the reply's own line ends so that exactly one is printed: "00\r\n" comes out as "00\n".
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
    reply.pop_back();
  std::cout << reply << '\n';
  return 0;
}

}  // namespace pelu::cli
