/*
 * Keeps a label's warnings bounded: past kMaxWarnings they are only counted.
 */
#include "label.h"

#include "caps.h"

namespace pelu::emu {

void Label::warn(std::string message) {
  if (warnings.size() < kMaxWarnings) {
    warnings.push_back(std::move(message));
  } else {
    ++warnings_dropped;
  }
}

}  // namespace pelu::emu
