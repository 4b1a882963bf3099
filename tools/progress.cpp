/*
 * Counts finished labels and, for a batch that is not quiet, redraws a bar in place on a terminal,
 * then prints one line with the count, the time and the rate. Call step once per label and finish
 * once after the last.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "own_streams.h"

namespace pelu::cli {
namespace {

constexpr int kBarWidth = 30;
// Redrawing on every label of a fast batch would cost more than the labels.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::size_t total, bool batch, bool quiet)
    : total_(total),
      report_(batch && !quiet),
      terminal_(isatty(error_descriptor()) == 1),
      start_(std::chrono::steady_clock::now()) {}

void Progress::step() {
  ++done_;
  if (!report_ || !terminal_) return;
  auto now = std::chrono::steady_clock::now();
  // The last label skips the interval check, so the bar ends full however fast the labels come.
  if (done_ < total_ && now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  draw_bar();
}

void Progress::draw_bar() const {
  // With 5 of 20 done, 30 * 5 / 20 gives 7: 7 marks, then 23 spaces.
  int filled = static_cast<int>(kBarWidth * done_ / total_);
  char line[128];
  std::snprintf(line, sizeof line, "\r[%.*s%*s] %zu/%zu", filled,
                "##############################", kBarWidth - filled, "", done_,
                total_);
  err() << line << std::flush;
}

void Progress::finish(const std::string &destination, const char *verb) {
  if (!report_) return;
  if (terminal_) err() << '\n';
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
          .count();
  char line[96];
  std::snprintf(line, sizeof line, " in %.2f s (%.1f labels/s)\n", seconds,
                seconds > 0 ? done_ / seconds : 0.0);
  err() << "pelu: " << done_ << (done_ == 1 ? " label" : " labels") << ' '
        << verb << ' ' << destination << line;
}

}  // namespace pelu::cli
