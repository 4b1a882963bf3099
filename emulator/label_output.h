// Where finished labels go: each is rendered once to PNG bytes and its JSON
// report, written into the output directory, named on standard output and
// shown to every observer (the live view is one).
#ifndef PELU_EMULATOR_LABEL_OUTPUT_H
#define PELU_EMULATOR_LABEL_OUTPUT_H

#include <filesystem>
#include <vector>

#include "label.h"
#include "pelu_emulator.h"
#include "render.h"

namespace pelu::emu {

// The label drawn, encoded and reported as label number `number`; drawing
// warnings are added to the label first, so the report holds them.
RenderedLabel render_label(Label &label, Renderer &renderer, int number);

// Writes `bytes` to `path` under a temporary name in the same directory,
// then renames it, so that a reader never sees a half-written file.
bool write_whole_file(const std::filesystem::path &path,
                      std::span<const char> bytes);

class LabelOutput {
 public:
  // Numbering continues after the highest label-NNNN.png or .json already
  // in `directory`, so that a restart overwrites nothing.
  explicit LabelOutput(std::filesystem::path directory);

  int first_number() const { return first_; }

  const Renderer &renderer() const { return renderer_; }
  void add_observer(LabelObserver observer) {
    observers_.push_back(std::move(observer));
  }

  // Renders the label, writes label-NNNN.png and then label-NNNN.json,
  // prints the PNG's path and tells the observers. A file that cannot be
  // written is said on standard error; the observers still see the label.
  void take(Label &label);

 private:
  bool write_files(const RenderedLabel &label);

  std::filesystem::path directory_;
  Renderer renderer_;
  std::vector<LabelObserver> observers_;
  int first_ = 1;
  int next_ = 1;
};

}  // namespace pelu::emu

#endif
