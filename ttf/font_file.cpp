// The cache of mapped font files: the most recently used first, a few of
// them, shared by every engine and thread of the process.
#include "font_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pelu::ttf {
namespace {

// Enough for the fonts of a label; each keeps only address space and its
// file (a removed font's disk space comes back when it is dropped).
constexpr std::size_t kKeptFiles = 8;

class Descriptor {
 public:
  explicit Descriptor(const char *path)
      : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class FileCache {
 public:
  std::shared_ptr<const MappedFile> find(const struct stat &status) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found =
        std::find_if(files_.begin(), files_.end(), [&](const auto &file) {
          return file->maps(status.st_dev, status.st_ino, status.st_size);
        });
    if (found == files_.end()) return nullptr;
    std::rotate(files_.begin(), found, found + 1);
    return files_.front();
  }

  void keep(const std::shared_ptr<const MappedFile> &file) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (files_.size() == kKeptFiles) files_.pop_back();
    files_.insert(files_.begin(), file);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const MappedFile>> files_;
};

// Never destroyed: a text-out call from another library's destructor at
// exit still finds it.
FileCache &file_cache() {
  static FileCache *const cache = new FileCache;
  return *cache;
}

std::shared_ptr<const MappedFile> map_whole(int fd, const struct stat &status) {
  void *bytes = ::mmap(nullptr, static_cast<std::size_t>(status.st_size),
                       PROT_READ, MAP_SHARED, fd, 0);
  if (bytes == MAP_FAILED) return nullptr;
  try {
    return std::make_shared<const MappedFile>(
        static_cast<const unsigned char *>(bytes), status.st_size,
        status.st_dev, status.st_ino);
  } catch (...) {
    ::munmap(bytes, static_cast<std::size_t>(status.st_size));
    throw;
  }
}

}  // namespace

MappedFile::~MappedFile() {
  ::munmap(const_cast<unsigned char *>(bytes_),
           static_cast<std::size_t>(size_));
}

std::shared_ptr<const MappedFile> map_font_file(const char *path) {
  const Descriptor file(path);
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_size <= 0) {
    return nullptr;
  }
  FileCache &cache = file_cache();
  if (auto kept = cache.find(status)) return kept;
  auto mapped = map_whole(file.get(), status);
  if (mapped) cache.keep(mapped);
  return mapped;
}

}  // namespace pelu::ttf
