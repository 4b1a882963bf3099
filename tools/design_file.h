// The label file the designer edits: what it was on disk when loaded, and
// saving it whole or not at all.
#ifndef PELU_TOOL_DESIGN_FILE_H
#define PELU_TOOL_DESIGN_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>

namespace pelu::cli {

// Enough to tell that someone else wrote the file since: its size, its
// modification time and a hash of its bytes.
struct DiskState {
  bool exists = false;
  off_t size = 0;
  timespec modified{};
  std::size_t content_hash = 0;

  bool operator==(const DiskState &other) const;
};

// The file's state now; `exists` false when there is no file.
DiskState disk_state(const std::filesystem::path &path);

// Writes `text` to a new file in the same folder, flushes it to the disk,
// renames it over `path` and flushes the folder: a reader sees the old file
// or the new one, never a part. The file keeps its permissions. Throws
// PrinterError naming the file and the system's reason.
void write_atomically(const std::filesystem::path &path,
                      const std::string &text);

}  // namespace pelu::cli

#endif
