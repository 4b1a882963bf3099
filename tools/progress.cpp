/*
 * Counts the labels sent and reports the count on standard error. The constructor decides once
 * whether that is a terminal, which selects between a bar redrawn in place and one line per label.
 * Call step after each label and finish after the last, since finish ends the bar's line and
 * measures the time from construction.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace pelu::cli {
namespace {

constexpr int kBarWidth = 30;
// Redrawing on every label of a fast batch would cost more than the labels.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::size_t total, bool batch)
    : total_(total),
      batch_(batch),
      terminal_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

void Progress::step() {
  ++done_;
  if (!batch_) return;
  if (!terminal_) {
    std::fprintf(stderr, "pelu: label %zu of %zu sent\n", done_, total_);
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // The last label skips the interval test, so the bar ends full.
  if (done_ < total_ && now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  draw_bar();
}

void Progress::draw_bar() const {
  // total_ must not be 0 here. The division rounds down: 10 of 40 labels fill 30 * 10 / 40 = 7
  // cells.
  int filled = static_cast<int>(kBarWidth * done_ / total_);
  std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled,
               "##############################", kBarWidth - filled, "", done_,
               total_);
  std::fflush(stderr);
}

void Progress::finish(const std::string &destination) {
  if (!batch_) return;
  if (terminal_) std::fputc('\n', stderr);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
          .count();
  std::fprintf(
      stderr, "pelu: %zu labels sent to %s in %.2f s (%.1f labels/s)\n", done_,
      destination.c_str(), seconds, seconds > 0 ? done_ / seconds : 0.0);
}

}  // namespace pelu::cli
