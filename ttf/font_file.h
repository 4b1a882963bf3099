// Font files mapped into memory once and kept between faces. Text-out opens
// the same font for every line; mapping the file each time and unmapping it
// at the end cost more than a third of a short line (the page faults of
// the mapping and the unmapping itself), so the last few files stay mapped.
#ifndef PELU_TTF_FONT_FILE_H
#define PELU_TTF_FONT_FILE_H

#include <sys/types.h>

#include <memory>

namespace pelu::ttf {

// A whole regular file mapped read-only and shared with the page cache, so
// that whatever is written into the file later shows in the mapping.
class MappedFile {
 public:
  MappedFile(const unsigned char *bytes, off_t size, dev_t device, ino_t inode)
      : bytes_(bytes), size_(size), device_(device), inode_(inode) {}
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  const unsigned char *bytes() const { return bytes_; }
  off_t size() const { return size_; }
  // Whether this maps the file (device, inode) whole at this size. While
  // mapped, the inode cannot be freed and its number not reused.
  bool maps(dev_t device, ino_t inode, off_t size) const {
    return device == device_ && inode == inode_ && size == size_;
  }

 private:
  const unsigned char *bytes_;
  off_t size_;
  dev_t device_;
  ino_t inode_;
};

// The file at `path` mapped whole, from the cache when the path still names
// the same file at the same size. Null when the file cannot be opened or is
// no non-empty regular file: the caller then opens it the ordinary way, so
// that such a file fails as an unmapped one does. Opening the path each
// time keeps its permissions and removal effective at once.
std::shared_ptr<const MappedFile> map_font_file(const char *path);

}  // namespace pelu::ttf

#endif
