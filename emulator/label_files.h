// Writes each finished label as label-NNNN.png and label-NNNN.json into the
// output directory, numbered from 1.
#ifndef PELU_EMULATOR_LABEL_FILES_H
#define PELU_EMULATOR_LABEL_FILES_H

#include <filesystem>
#include <string>

#include "label.h"
#include "render.h"

namespace pelu::emu {

class LabelFiles {
 public:
  explicit LabelFiles(std::filesystem::path directory)
      : directory_(std::move(directory)) {}

  // The PNG's path, or an empty path with the reason in `error`.
  std::filesystem::path write(Label &label, Renderer &renderer,
                              std::string &error);

 private:
  std::filesystem::path directory_;
  int next_ = 1;
};

}  // namespace pelu::emu

#endif
