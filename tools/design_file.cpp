/*
 * Takes a fingerprint of a label file on disk and replaces such a file in one step. The
 * fingerprint combines size, modification time and a hash of the content, so two of them can be
 * compared to tell whether the file changed in between. A replacement is written to a temporary
 * file in the same folder, flushed, then renamed over the target, so readers find either the old
 * text or the new. Failures are thrown as PrinterError with the errno text.
 */
#include "design_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

#include "bounded_file.h"
#include "failure.h"
#include "quote.h"

namespace pelu::cli {

using label::escaped;
namespace {

// A label file is at most this large (the engine's label_file_bytes).
constexpr std::size_t kMaxLabelBytes = 4 * label::kMebibyte;

// Reads errno, so call it straight after the failing call, before anything else can change it.
[[noreturn]] void fail(const std::string &what,
                       const std::filesystem::path &path) {
  throw PrinterError("cannot " + what + " '" + escaped(path.string(), 256) +
                     "': " + std::strerror(errno));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }
  // Closed here, so that a failing close (a full disk on NFS) is seen.
  bool close_now() {
    // Forgets the descriptor first, so the destructor can't close the same number twice.
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view text,
               const std::filesystem::path &path) {
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail("write", path);
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The temporary file is removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path &target)
      : name_((target.parent_path() /
               ("." + target.filename().string() + ".XXXXXX"))
                  .string()),
        descriptor_(mkostemp(name_.data(), O_CLOEXEC)) {
    if (descriptor_.get() < 0) fail("create a file beside", target);
  }
  ~TemporaryFile() {
    if (!renamed_) unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;

  int fd() const { return descriptor_.get(); }
  bool close_now() { return descriptor_.close_now(); }
  const std::string &name() const { return name_; }
  void renamed() { renamed_ = true; }

 private:
  // Must stay declared before descriptor_: mkostemp replaces the X's in this string while
  // descriptor_ is initialized.
  std::string name_;
  Descriptor descriptor_;
  bool renamed_ = false;
};

}  // namespace

bool DiskState::operator==(const DiskState &other) const {
  return exists == other.exists && size == other.size &&
         modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec &&
         content_hash == other.content_hash;
}

DiskState disk_state(const std::filesystem::path &path) {
  DiskState state;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // A missing file is a valid state, with exists left unset; other errors throw.
    if (errno == ENOENT) return state;
    fail("read", path);
  }
  state.exists = true;
  state.size = status.st_size;
  state.modified = status.st_mtim;
  std::string bytes =
      label::read_bounded(path.string(), kMaxLabelBytes, "label file");
  state.content_hash = std::hash<std::string>{}(bytes);
  return state;
}

void write_atomically(const std::filesystem::path &path,
                      const std::string &text) {
  // Made absolute so that a bare file name still has a parent folder to create the temporary file
  // in and to flush.
  const std::filesystem::path target = std::filesystem::absolute(path);
  TemporaryFile temporary(target);
  struct stat status {};
  mode_t mode = 0666;
  if (stat(target.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is put back at once. With mask 022 a new file
    // gets 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // mkostemp creates the file as 0600, which the rename would otherwise carry over to the target.
  if (fchmod(temporary.fd(), mode) != 0) fail("write", target);
  write_all(temporary.fd(), text, target);
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (fsync(temporary.fd()) != 0 || !temporary.close_now())
    fail("write", target);
  if (rename(temporary.name().c_str(), target.c_str()) != 0)
    fail("replace", target);
  temporary.renamed();
  // Flushing the folder makes the rename itself durable. A failure here throws although the new
  // text is already in place.
  Descriptor folder(
      open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || fsync(folder.get()) != 0)
    fail("flush the folder of", target);
}

}  // namespace pelu::cli
