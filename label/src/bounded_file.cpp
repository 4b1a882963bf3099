/*
 * Reads a file or standard input to its end in chunks, counting the bytes that arrive instead of
 * asking for the size first, so pipes and devices work the same way. Failures are thrown as
 * InputError with the escaped name, and a descriptor opened here is closed on every path out.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "quote.h"

namespace pelu::label {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int descriptor, bool owned)
      : descriptor_(descriptor), owned_(owned) {}
  ~Descriptor() {
    // Standard input is not owned and stays open for the process.
    if (owned_ && descriptor_ >= 0) close(descriptor_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
  bool owned_;
};

}  // namespace

std::string size_text(std::size_t bytes) {
  // Takes the largest unit that divides evenly: 65536 gives "64 KiB", 65537 gives "65537 bytes".
  if (bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string read_bounded(const std::string &path, std::size_t limit,
                         const std::string &what) {
  bool standard_input = path == "-";
  std::string name = standard_input ? "standard input" : escaped(path, 256);
  Descriptor file(
      standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC),
      !standard_input);
  if (file.get() < 0)
    throw InputError(name + ": cannot open the " + what + ": " +
                     std::strerror(errno));
  struct stat status {};
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (fstat(file.get(), &status) == 0 && S_ISDIR(status.st_mode))
    throw InputError(name + ": cannot read the " + what +
                     ": it is a directory");
  std::string bytes;
  char chunk[kChunk];
  // A file of exactly `limit` bytes goes round once more, reads 0 and is returned; one byte more
  // ends the loop. The string never grows more than one chunk beyond the limit.
  while (bytes.size() <= limit) {
    ssize_t count = read(file.get(), chunk, sizeof chunk);
    if (count == 0) return bytes;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw InputError(name + ": cannot read the " + what + ": " +
                       std::strerror(errno));
    }
    bytes.append(chunk, static_cast<std::size_t>(count));
  }
  throw InputError(name + ": the " + what + " is larger than " +
                   size_text(limit));
}

}  // namespace pelu::label
