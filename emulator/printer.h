// One emulated printer: takes the byte stream of each connection in turn,
// keeps its settings across labels and connections, answers the status
// query and hands every finished label on.
#ifndef PELU_EMULATOR_PRINTER_H
#define PELU_EMULATOR_PRINTER_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "label.h"
#include "pelu_emulator.h"
#include "stream_parser.h"

namespace pelu::emu {

// The status query of the emulator's own, and the start of its answer.
inline constexpr std::string_view kStatusQuery = "~S";
inline constexpr std::string_view kStatusReply = "READY";

class Printer : private CommandSink {
 public:
  using LabelHandler = std::function<void(Label &label)>;
  using WarningHandler = std::function<void(const std::string &warning)>;

  Printer(const Config &config, LabelHandler on_label,
          WarningHandler on_warning = {});

  // Bytes from the client; returns the bytes to send back.
  std::string feed(std::span<const std::uint8_t> bytes);
  // The connection closed: a cut-short command and drawn content pending
  // are finished; returns the answers still due to this connection, so that
  // none is sent to the next one.
  std::string end_of_stream();
  // A warning about the connection itself (such as an idle time-out), kept
  // with the label being built.
  void warn(std::string message) { warning(std::move(message)); }
  // True while a label has drawn content or a command is half read.
  bool busy() const { return !label_.elements.empty() || !parser_.idle(); }

  int labels_done() const { return labels_done_; }
  std::size_t warnings_seen() const { return warnings_seen_; }

 private:
  void command(Command &command) override;
  void warning(std::string message) override;
  void report_new_warnings();
  void finish_label();
  void start_label();
  std::string status_line() const;

  Config config_;
  LabelHandler on_label_;
  WarningHandler on_warning_;
  StreamParser parser_;
  Settings settings_;
  Label label_;
  std::size_t reported_ = 0;  // warnings of label_ already handed on
  std::size_t warnings_seen_ = 0;
  int labels_done_ = 0;
  std::string replies_;
};

// Canvas size of a label, capped; the cap adds a warning.
void size_canvas(Label &label, const Config &config);

}  // namespace pelu::emu

#endif
