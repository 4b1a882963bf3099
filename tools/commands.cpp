#include "commands.h"

#include <algorithm>
#include <charconv>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bounded_file.h"
#include "destination.h"
#include "engine.h"
#include "failure.h"
#include "label_output.h"
#include "own_streams.h"
#include "pelu.h"
#include "pelu_label.h"
#include "progress.h"
#include "quote.h"
#include "sheet.h"

namespace pelu::cli {

using label::escaped;
using label::in_quotes;
using label::kMebibyte;
using label::kQuotedCharacters;
using label::read_bounded;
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

void set_fields(pelu_label *label, const FieldValues &values) {
  for (const auto &[name, value] : values)
    engine_check(pelu_label_set_field(label, name.c_str(), value.c_str()));
}

// --start N (the label's only counter) or --start NAME=N.
void set_counter_start(pelu_label *label, const std::string &start) {
  auto equals = start.find('=');
  std::string name =
      equals == std::string::npos ? std::string() : start.substr(0, equals);
  std::string number =
      equals == std::string::npos ? start : start.substr(equals + 1);
  long long value = 0;
  auto [end, problem] =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (problem != std::errc() || end != number.data() + number.size() ||
      number.empty())
    throw UsageError("--start " + in_quotes(start) +
                     ": expected a whole number N or NAME=N");
  engine_check(pelu_label_set_counter_start(
      label, name.empty() ? nullptr : name.c_str(), value));
}

// --start and --date, on a label read from JSON.
void set_changing(pelu_label *label, const LabelOptions &options) {
  for (const std::string &start : options.starts)
    set_counter_start(label, start);
  if (options.date)
    engine_check(pelu_label_set_date(label, options.date->c_str()));
}

// "pelu: SERIAL ended at 000042; continue with --start 43", for each
// counter of the run's last label.
void report_counters(pelu_label *last) {
  int count = pelu_label_counter_count(last);
  for (int index = 0; index < count; ++index) {
    const char *name = nullptr, *text = nullptr;
    long long next = 0;
    engine_check(
        pelu_label_counter_end(last, index, &name, nullptr, &text, &next));
    std::string start = count == 1
                            ? std::to_string(next)
                            : name + std::string("=") + std::to_string(next);
    // A counter that counts down may have reached its last value.
    std::string continued =
        next < 0 ? "; no value follows it" : "; continue with --start " + start;
    err() << "pelu: " << name << " ended at " << text << continued << '\n'
          << std::flush;
  }
}

// A label file is read and parsed once, by the engine; each row fills it
// anew. Quick forms are laid out anew for each row, from its values.
class LabelTemplate {
 public:
  explicit LabelTemplate(const LabelOptions &options) : options_(options) {
    if (options.file && options.label_is_quick())
      throw UsageError("give a label file or quick forms, not both");
    if (options.file) {
      file_ = engine_handle<LabelHandle>(
          pelu_label_read_file(options.file->c_str()));
      if (options.copies)
        engine_check(pelu_label_set_copies(file_.get(), *options.copies));
      set_changing(file_.get(), options);
    } else if (!options.quick.any()) {
      throw UsageError(
          "nothing to print: give a label file or --text, --barcode, --qr or "
          "--image");
    }
  }

  // The file's label with the values, checked; for the file's label the
  // handle is the template's own.
  pelu_label *fill(const FieldValues &values, bool use_samples) {
    if (options_.file) {
      set_fields(file_.get(), values);
      engine_check(pelu_label_use_samples(file_.get(), use_samples));
      engine_check(pelu_label_check(file_.get()));
      return file_.get();
    }
    quick_.push_back(quick(values));
    return quick_.back().get();
  }

  // Every row's label of the file, checked.
  BatchHandle batch(const FieldValues &settings, bool use_samples,
                    const pelu_label_csv *csv) {
    set_fields(file_.get(), settings);
    engine_check(pelu_label_use_samples(file_.get(), use_samples));
    return engine_handle<BatchHandle>(pelu_label_batch_new(file_.get(), csv));
  }

  bool is_file() const { return options_.file.has_value(); }

 private:
  LabelHandle quick(const FieldValues &values) const {
    std::string text = quick_label(options_.quick, values).dump();
    std::string directory = std::filesystem::current_path().string();
    LabelHandle label = engine_handle<LabelHandle>(pelu_label_read_string(
        text.data(), text.size(), "the command line", directory.c_str()));
    set_fields(label.get(), values);
    if (options_.copies)
      engine_check(pelu_label_set_copies(label.get(), *options_.copies));
    set_changing(label.get(), options_);
    engine_check(pelu_label_check(label.get()));
    return label;
  }

  const LabelOptions &options_;
  LabelHandle file_;
  std::vector<LabelHandle> quick_;
};

// The values of a CSV row, --set winning over a column of the same name.
FieldValues row_values(const pelu_label_csv *csv, std::size_t row,
                       const FieldValues &settings) {
  FieldValues values;
  for (std::size_t column = 0; column < pelu_label_csv_column_count(csv);
       ++column) {
    const char *name = pelu_label_csv_column(csv, column);
    values[name] = pelu_label_csv_value(csv, row, name);
  }
  for (const auto &[name, value] : settings) values[name] = value;
  return values;
}

// Every label of the run, all checked before anything is sent.
class RunLabels {
 public:
  explicit RunLabels(const PrintOptions &options) : layout_(options.label) {
    FieldValues settings = parse_settings(options.label.set);
    bool use_samples = options.label.samples;
    if (!options.csv) {
      labels_.push_back(layout_.fill(settings, use_samples));
      return;
    }
    csv_ = engine_handle<CsvHandle>(pelu_label_csv_open(options.csv->c_str()));
    if (layout_.is_file()) {
      batch_ = layout_.batch(settings, use_samples, csv_.get());
      for (std::size_t i = 0; i < pelu_label_batch_count(batch_.get()); ++i)
        labels_.push_back(pelu_label_batch_label(batch_.get(), i));
      return;
    }
    std::size_t rows = pelu_label_csv_row_count(csv_.get());
    for (std::size_t row = 0; row < rows; ++row) {
      try {
        labels_.push_back(
            layout_.fill(row_values(csv_.get(), row, settings), use_samples));
      } catch (const UsageError &error) {
        throw UsageError(escaped(*options.csv, 256) + " row " +
                         std::to_string(row + 2) + ": " + error.what());
      }
    }
  }

  std::size_t size() const { return labels_.size(); }
  pelu_label *operator[](std::size_t index) const { return labels_[index]; }

 private:
  LabelTemplate layout_;
  CsvHandle csv_;
  BatchHandle batch_;
  std::vector<pelu_label *> labels_;
};

// A label's stream in a buffer kept from label to label, grown when the
// engine asks for more. Its bytes are left as they are until the engine
// writes them, so the pages a short stream never reaches are never
// touched.
class StreamBuffer {
 public:
  bool build(pelu_label *label) {
    int result = pelu_label_bytes(label, buffer_.get(), capacity_, &length_);
    // Dates read from the clock per label may come out longer on the next
    // call, a minute later ("9:59" to "10:00"); a few tries settle it.
    for (int tries = 0; result == PELU_LABEL_ERR_BUFFER && tries < 3; ++tries) {
      buffer_ = std::make_unique_for_overwrite<char[]>(length_);
      capacity_ = length_;
      result = pelu_label_bytes(label, buffer_.get(), capacity_, &length_);
    }
    return result == PELU_LABEL_OK;
  }

  std::string_view bytes() const { return {buffer_.get(), length_}; }

 private:
  // Room for most labels' streams, so that the engine builds each once.
  static constexpr std::size_t kFirstCapacity = 256 * 1024;

  std::size_t capacity_ = kFirstCapacity;
  std::unique_ptr<char[]> buffer_ =
      std::make_unique_for_overwrite<char[]>(kFirstCapacity);
  std::size_t length_ = 0;
};

std::string label_number(size_t number, size_t total) {
  return "label " + std::to_string(number) + " of " + std::to_string(total);
}

// Warnings come before anything is sent; after the first few only how many
// more there are, so that a batch's repeated warning stays readable.
constexpr std::size_t kWarningsShown = 10;
constexpr std::size_t kWarningCharacters = 1024;

class WarningLines {
 public:
  void tell(const std::string &where, const char *warning) {
    if (warning == nullptr) return;
    if (told_ == kWarningsShown) {
      ++left_out_;
      return;
    }
    err() << "pelu: warning: " << where << escaped(warning, kWarningCharacters)
          << '\n';
    ++told_;
  }
  ~WarningLines() {
    if (left_out_ > 0)
      err() << "pelu: warning: " << left_out_ << " more warning"
            << (left_out_ == 1 ? "" : "s") << " not shown\n";
    err() << std::flush;
  }
  WarningLines() = default;
  WarningLines(const WarningLines &) = delete;
  WarningLines &operator=(const WarningLines &) = delete;

 private:
  std::size_t told_ = 0, left_out_ = 0;
};

// Each label's warnings, a batch's with the label's number.
void tell_warnings(const RunLabels &labels) {
  WarningLines lines;
  for (std::size_t index = 0; index < labels.size(); ++index) {
    std::string where =
        labels.size() > 1 ? label_number(index + 1, labels.size()) + ": " : "";
    int count = pelu_label_warning_count(labels[index]);
    for (int warning = 0; warning < count; ++warning)
      lines.tell(where, pelu_label_warning(labels[index], warning));
  }
}

void write_file(const std::filesystem::path &output, std::string_view bytes) {
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush())
    throw PrinterError("cannot write '" + escaped(output.string(), 256) +
                       "': " + std::strerror(errno));
}

// Writes the first copy's PNG to `output` ("-": standard output); the
// renderer's report, naming the image as written here.
std::string write_preview(pelu_label *label,
                          const std::filesystem::path &output) {
  PreviewHandle preview =
      engine_handle<PreviewHandle>(pelu_label_render(label));
  {
    WarningLines lines;
    int count = pelu_label_preview_warning_count(preview.get());
    for (int warning = 0; warning < count; ++warning)
      lines.tell("", pelu_label_preview_warning(preview.get(), warning));
  }
  std::size_t length = 0;
  const unsigned char *png = pelu_label_preview_png(preview.get(), &length);
  std::string_view bytes(reinterpret_cast<const char *>(png), length);
  if (output == "-") {
    if (!(out() << bytes << std::flush))
      throw PrinterError("cannot write the PNG to standard output");
  } else {
    write_file(output, bytes);
  }
  nlohmann::json report =
      nlohmann::json::parse(pelu_label_preview_report(preview.get()));
  report["image"] = output.filename().string();
  return report.dump(2) + "\n";
}

// The reply with every byte, NULs too. Over TCP RcvBuf tells only the
// length up to the first NUL, so the buffer starts filled with a byte no
// printer's text reply ends in and the reply ends after the last byte the
// read changed.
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

// The job's name on a print server: the label file's, with the CSV's.
std::string job_title(const PrintOptions &options) {
  std::string title =
      options.label.file && *options.label.file != "-"
          ? std::filesystem::path(*options.label.file).filename().string()
          : "pelu label";
  if (options.csv)
    title += " with " + std::filesystem::path(*options.csv).filename().string();
  return title;
}

Destination destination_for(const std::optional<std::string> &to) {
  return parse_destination(to ? *to : default_destination());
}

// Every row's label checked before the first is drawn; a preview fills
// fields without a value from the samples.
int run_batch_preview(const PreviewOptions &options) {
  if (options.json)
    throw UsageError("--json reports one label; give it without --csv");
  check_sheet_output(options.output);
  PrintOptions batch;
  batch.label = options.label;
  batch.label.samples = true;
  batch.csv = options.csv;
  RunLabels labels(batch);
  write_sheet({labels.size(), [&](std::size_t index) { return labels[index]; },
               *options.csv},
              options.output, options.quiet);
  return 0;
}

}  // namespace

bool send_stream(std::string_view bytes) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    size_t length = std::min(kSendChunk, bytes.size() - offset);
    int result = sendbuf(bytes.data() + offset, length);
    if (result == -1) return false;
    // Over USB sendbuf may take part of the block and says how much; the
    // other routes take all of it or fail.
    offset += nowConn == PELU_CONN_USB ? static_cast<size_t>(result) : length;
  }
  return true;
}

int run_print(const PrintOptions &options) {
  Destination destination = destination_for(
      options.dry_run ? std::optional<std::string>("-") : options.to);
  RunLabels labels(options);
  // Each label goes out whole or not at all; the first is built before
  // the printer is even reached.
  StreamBuffer stream;
  if (!stream.build(labels[0]))
    throw UsageError("cannot build " + label_number(1, labels.size()) + ": " +
                     pelu_label_error_message());
  tell_warnings(labels);
  LabelOutput output(destination, job_title(options), options.quiet);
  Progress progress(labels.size(), options.csv.has_value(), options.quiet);
  for (size_t index = 0; index < labels.size(); ++index) {
    if (index > 0 && !stream.build(labels[index]))
      throw PrinterError("cannot build " +
                         label_number(index + 1, labels.size()) + ": " +
                         pelu_label_error_message() +
                         (destination.kind == Destination::Kind::kPrintServer
                              ? "; the job is canceled"
                              : "; the labels before it were sent"));
    output.send(stream.bytes(), label_number(index + 1, labels.size()));
    progress.step();
  }
  const int job = output.finish();
  progress.finish(destination.uri, job > 0 ? "printed through" : "sent to");
  report_counters(labels[labels.size() - 1]);
  return 0;
}

int run_preview(const PreviewOptions &options) {
  if (options.csv) return run_batch_preview(options);
  if (options.json && options.output == "-")
    throw UsageError(
        "--json and -o - would both write to standard output; give -o FILE");
  // A preview shows the label with its sample values where none is given.
  LabelTemplate layout(options.label);
  pelu_label *label = layout.fill(parse_settings(options.label.set), true);
  std::string report = write_preview(label, options.output);
  if (options.json) out() << report << std::flush;
  return 0;
}

int run_stock() {
  for (int index = 0; index < pelu_label_stock_count(); ++index) {
    char size[64];
    std::snprintf(size, sizeof size, "%.1f x %.1f mm",
                  pelu_label_stock_width_mm(index),
                  pelu_label_stock_length_mm(index));
    char line[256];
    std::snprintf(line, sizeof line, "%-10s %-18s %s\n",
                  pelu_label_stock_name(index), size,
                  pelu_label_stock_description(index));
    out() << line;
  }
  out() << std::flush;
  if (!out()) throw PrinterError("cannot write to standard output");
  return 0;
}

int run_send(const std::string &file, const std::optional<std::string> &to) {
  Destination destination = destination_for(to);
  std::string bytes = read_bounded(file, kMaxCommandFileBytes, "command file");
  LabelOutput output(destination, std::filesystem::path(file).filename(),
                     false);
  output.send(bytes, "'" + escaped(file, 256) + "'");
  output.finish();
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
