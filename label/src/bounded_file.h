// Whole files read with an upper bound, so that /dev/zero or a huge file
// ends in one message instead of exhausting memory.
#ifndef PELU_LABEL_BOUNDED_FILE_H
#define PELU_LABEL_BOUNDED_FILE_H

#include <cstddef>
#include <string>

namespace pelu::label {

inline constexpr std::size_t kMebibyte = 1024 * 1024;

// The bytes of `path` ("-" is standard input); InputError naming the file
// and `what` it is ("label file") when it cannot be read, is a directory or
// holds more than `limit` bytes.
std::string read_bounded(const std::string &path, std::size_t limit,
                         const std::string &what);

// "4 MiB", "256 MiB" or "65536 bytes", for messages and limits alike.
std::string size_text(std::size_t bytes);

}  // namespace pelu::label

#endif
