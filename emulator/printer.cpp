/*
 * Collects parsed commands into one label at a time and hands it on when an "E" command or the end
 * of the connection finishes it. The parser calls back into command() and warning(), which change
 * the settings, the current label and the pending replies. Those replies leave with the return
 * value of feed() or end_of_stream(). Settings and running totals carry over to the next label,
 * while start_label() replaces the label itself.
 */
#include "printer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands.h"
#include "caps.h"

namespace pelu::emu {

namespace {

int dots(double mm, int dpi) {
  // Rounds to the nearest dot: 100 mm at 203 dpi is 799.2, so 799.
  return int(std::lround(mm * dpi / 25.4));
}

}  // namespace

void size_canvas(Label &label, const Config &config) {
  label.dpi = config.dpi;
  int width = dots(config.width_mm, config.dpi);
  int height = dots(label.settings.length_mm, config.dpi);
  // The lower bound of 1 keeps a zero or negative size from giving an empty canvas.
  label.width_dots = std::clamp(width, 1, kMaxCanvasWidth);
  label.height_dots = std::clamp(height, 1, kMaxCanvasHeight);
  if (label.width_dots != width || label.height_dots != height)
    label.warn("canvas " + std::to_string(width) + " x " +
               std::to_string(height) + " dots capped to " +
               std::to_string(label.width_dots) + " x " +
               std::to_string(label.height_dots));
}

Printer::Printer(const Config &config, LabelHandler on_label,
                 WarningHandler on_warning)
    : config_(config),
      on_label_(std::move(on_label)),
      on_warning_(std::move(on_warning)) {
  settings_.length_mm = config.length_mm;
  start_label();
}

std::string Printer::feed(std::span<const std::uint8_t> bytes) {
  parser_.feed(bytes, *this);
  return std::exchange(replies_, {});
}

std::string Printer::end_of_stream() {
  parser_.finish(*this);
  // Warnings of a connection that drew nothing have been reported; the next
  // connection starts clean.
  if (label_.elements.empty()) {
    start_label();
  } else {
    finish_label();
  }
  return std::exchange(replies_, {});
}

void Printer::command(Command &command) {
  if (command.line == "E") {
    finish_label();
  } else if (command.line == kStatusQuery) {
    replies_ += status_line();
  } else {
    read_command(command, settings_, label_);
  }
  report_new_warnings();
}

void Printer::warning(std::string message) {
  label_.warn(std::move(message));
  report_new_warnings();
}

void Printer::report_new_warnings() {
  // Resumes at the first warning not yet handed on, so repeated calls never report or count one
  // twice.
  for (; reported_ < label_.warnings.size(); ++reported_) {
    ++warnings_seen_;
    if (on_warning_) on_warning_(label_.warnings[reported_]);
  }
}

void Printer::finish_label() {
  // Settings are taken at the finish, so one that arrives after the elements still counts.
  // size_canvas() reads the length from this copy, so it must come second.
  label_.settings = settings_;
  size_canvas(label_, config_);
  report_new_warnings();
  ++labels_done_;
  if (on_label_) on_label_(label_);
  report_new_warnings();  // those of drawing it
  start_label();
}

void Printer::start_label() {
  label_ = Label{};
  // This indexes the label's own warnings; left at its old value, it would hide the first ones of
  // the new label.
  reported_ = 0;
}

std::string Printer::status_line() const {
  return std::string(kStatusReply) + "," + std::to_string(labels_done_) + "," +
         std::to_string(label_.elements.size()) + "," +
         std::to_string(warnings_seen_) + "\r\n";
}

}  // namespace pelu::emu
