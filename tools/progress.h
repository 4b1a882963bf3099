// Progress of a batch on standard error: a bar on a terminal, nothing per
// label otherwise (a log of 20000 lines helps no one), and a summary at
// the end; --quiet drops all of it.
#ifndef PELU_TOOL_PROGRESS_H
#define PELU_TOOL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

namespace pelu::cli {

class Progress {
 public:
  // A single label outside a batch reports nothing.
  Progress(std::size_t total, bool batch, bool quiet);
  void step();
  // "pelu: 5 labels sent to tcp://..." or another `verb` for them.
  void finish(const std::string &destination, const char *verb = "sent to");
  std::size_t done() const { return done_; }

 private:
  void draw_bar() const;

  std::size_t total_;
  std::size_t done_ = 0;
  bool report_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_drawn_;
};

}  // namespace pelu::cli

#endif
