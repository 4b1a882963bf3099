// The two ways the engine refuses: something the caller is to change (a
// label, field, CSV file, image, URI or argument), or a resource of the
// system that failed (a memory file, the renderer).
#ifndef PELU_LABEL_ERRORS_H
#define PELU_LABEL_ERRORS_H

#include <stdexcept>

namespace pelu::label {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pelu::label

#endif
