#include "commands.h"

#include <algorithm>

#include "bounded_file.h"
#include "csv_rows.h"
#include "destination.h"
#include "emit.h"
#include "failure.h"
#include "own_streams.h"
#include "pelu.h"
#include "preview.h"
#include "progress.h"
#include "quote.h"

namespace pelu::cli {
namespace {

constexpr size_t kSendChunk = 64 * 1024;
constexpr size_t kMaxCommandFileBytes = 256 * kMebibyte;
constexpr size_t kReplyCapacity = 4096;
// Both routes that can answer wait this long for the first byte: three
// quiet seconds on TCP, PELU_FD_FIRST_BYTE_MS on a device node.
constexpr int kReplyWaitSeconds = PELU_FD_FIRST_BYTE_MS / 1000;

FieldValues parse_settings(const std::vector<std::string> &settings) {
  FieldValues values;
  for (const std::string &setting : settings) {
    auto equals = setting.find('=');
    if (equals == std::string::npos || equals == 0)
      throw UsageError("--set " + in_quotes(setting) + ": expected NAME=VALUE");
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
    if (options.file && *options.file == "-") {
      source_ = {"standard input", std::filesystem::current_path()};
      document_ = read_label_file(*options.file);
    } else if (options.file) {
      std::filesystem::path path = *options.file;
      source_ = {escaped(path.string(), 256), path.parent_path()};
      document_ = read_label_file(*options.file);
    } else if (!options.quick.any()) {
      throw UsageError(
          "nothing to print: give a label file or --text, --barcode, --qr or "
          "--image");
    } else {
      source_ = {"the command line", std::filesystem::current_path()};
    }
  }

  // Quick forms are laid out anew for each row, from its values.
  Label fill(const FieldValues &values, bool use_samples) const {
    Label label = options_.file
                      ? make_label(document_, values, source_, use_samples)
                      : make_label(quick_label(options_.quick, values), values,
                                   source_, false);
    if (options_.copies) label.copies = *options_.copies;
    return label;
  }

 private:
  const LabelOptions &options_;
  LabelSource source_;
  nlohmann::json document_;
};

// Every label of the run, all checked before anything is sent.
std::vector<Label> labels_for(const PrintOptions &options) {
  FieldValues settings = parse_settings(options.label.set);
  LabelTemplate layout(options.label);
  bool use_samples = options.label.samples;
  if (!options.csv) return {layout.fill(settings, use_samples)};
  std::vector<Label> labels;
  std::vector<CsvRow> rows = read_csv(*options.csv);
  labels.reserve(rows.size());
  for (CsvRow &row : rows) {
    FieldValues values = std::move(row.values);
    // --set applies to every row and wins over a column of the same name.
    for (const auto &[name, value] : settings) values[name] = value;
    try {
      labels.push_back(layout.fill(values, use_samples));
    } catch (const UsageError &error) {
      throw UsageError(escaped(*options.csv, 256) + " row " +
                       std::to_string(row.row) + ": " + error.what());
    }
  }
  return labels;
}

// The reply with every byte, NULs too. Over TCP RcvBuf tells only the
// length up to the first NUL, so the buffer starts filled with a byte no
// printer's text reply ends in and the reply ends after the last byte the
// read changed.
std::string label_number(size_t number, size_t total) {
  return "label " + std::to_string(number) + " of " + std::to_string(total);
}

bool send_stream(const std::string &bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += kSendChunk) {
    size_t length = std::min(kSendChunk, bytes.size() - offset);
    if (sendbuf(bytes.data() + offset, length) == -1) return false;
  }
  return true;
}

std::string receive_reply() {
  constexpr char kUnwritten = '\xff';
  std::string buffer(kReplyCapacity + 1, kUnwritten);
  buffer.back() = '\0';  // RcvBuf measures the text up to a NUL
  int count = RcvBuf(buffer.data(), kReplyCapacity);
  buffer.pop_back();
  if (nowConn != PELU_CONN_TCP)
    return buffer.substr(0, static_cast<size_t>(std::max(count, 0)));
  size_t end = buffer.find_last_not_of(kUnwritten);
  return end == std::string::npos ? std::string() : buffer.substr(0, end + 1);
}

Destination destination_for(const std::optional<std::string> &to) {
  return parse_destination(to ? *to : default_destination());
}

}  // namespace

int run_print(const PrintOptions &options) {
  Destination destination = destination_for(
      options.dry_run ? std::optional<std::string>("-") : options.to);
  std::vector<Label> labels = labels_for(options);
  // Each label goes out whole or not at all; the first is built before
  // the printer is even reached.
  std::string stream, problem;
  if (!draft_label(labels.front(), stream, problem))
    throw UsageError("cannot build " + label_number(1, labels.size()) + ": " +
                     problem);
  Connection connection(destination);
  Progress progress(labels.size(), options.csv.has_value(), options.quiet);
  for (size_t index = 0; index < labels.size(); ++index) {
    if (index > 0 && !draft_label(labels[index], stream, problem))
      throw PrinterError("cannot build " +
                         label_number(index + 1, labels.size()) + ": " +
                         problem + "; the labels before it were sent");
    pelu_clear_error();
    if (!send_stream(stream))
      throw PrinterError(connection.failure(
          "cannot send " + label_number(index + 1, labels.size())));
    progress.step();
  }
  progress.finish(destination.uri);
  return 0;
}

int run_preview(const PreviewOptions &options) {
  if (options.json && options.output == "-")
    throw UsageError(
        "--json and -o - would both write to standard output; give -o FILE");
  // A preview shows the label with its sample values where none is given.
  Label label = LabelTemplate(options.label)
                    .fill(parse_settings(options.label.set), true);
  PreviewResult result = write_preview(label, options.output);
  if (options.json) out() << result.report << std::flush;
  return 0;
}

int run_send(const std::string &file, const std::optional<std::string> &to) {
  Destination destination = destination_for(to);
  std::string bytes = read_bounded(file, kMaxCommandFileBytes, "command file");
  Connection connection(destination);
  pelu_clear_error();
  if (!send_stream(bytes))
    throw PrinterError(
        connection.failure("cannot send '" + escaped(file, 256) + "'"));
  return 0;
}

int run_status(const std::optional<std::string> &to) {
  Destination destination = destination_for(to);
  if (!can_answer(destination))
    throw UsageError(
        "status needs a printer that answers: tcp://, usb or "
        "file: on a device node, not '" +
        escaped(destination.uri, kQuotedCharacters) + "'");
  Connection connection(destination);
  pelu_clear_error();
  if (sendcommand("~S") == -1)
    throw PrinterError(connection.failure("cannot send the status query"));
  std::string reply = receive_reply();
  if (reply.empty() && pelu_last_error() != PELU_ERR_NONE)
    throw PrinterError(connection.failure("cannot read the status reply"));
  if (reply.empty())
    throw PrinterError("no status reply came within " +
                       std::to_string(kReplyWaitSeconds) + " s (" +
                       destination.uri + ")");
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
    reply.pop_back();
  // The printer's bytes never reach the terminal raw.
  out() << escaped(reply, kReplyCapacity) << '\n' << std::flush;
  return reply.starts_with("READY") ? 0 : kExitNotReady;
}

}  // namespace pelu::cli
