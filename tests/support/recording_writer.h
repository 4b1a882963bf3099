// A writer for the writer route that keeps what it was handed: one record
// per call of its write function, with the bytes it took.
//
//   pelu::test::RecordingWriter writer;        // installed at once
//   sendcommand("^L");
//   EXPECT_EQ(writer.records(),
//             (std::vector<std::string>{"^L", "\r\n"}));
//
// Its behaviour is set before the calls that send: fail on the nth call,
// take no more than a number of bytes per call, take nothing a number of
// times first, answer reads with a fixed reply. The library calls are inline
// in this header, so a test links it with pelu_core or the shared library.
#ifndef PELU_TESTS_RECORDING_WRITER_H
#define PELU_TESTS_RECORDING_WRITER_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pelu.h"

namespace pelu::test {

class RecordingWriter {
 public:
  struct Behaviour {
    // The call of the write function (counted from 1) that returns -1; 0:
    // none.
    int fail_on_call = 0;
    // The most bytes one call takes.
    std::size_t most_per_call = std::numeric_limits<std::size_t>::max();
    // The first calls that take nothing.
    int empty_calls_first = 0;
    // Whether the writer has a read function, and what it stores.
    bool reads = true;
    std::string reply;
    bool read_fails = false;
  };

  // Sets the writer and selects the writer route.
  RecordingWriter() : RecordingWriter(Behaviour{}) {}
  explicit RecordingWriter(Behaviour behaviour) : behaviour_(behaviour) {
    pelu_set_writer(write, behaviour_.reads ? read : nullptr, this);
    nowConn = PELU_CONN_WRITER;
  }
  // Forgets the writer and goes back to the route at load.
  ~RecordingWriter() {
    pelu_set_writer(nullptr, nullptr, nullptr);
    nowConn = PELU_CONN_USB;
  }
  RecordingWriter(const RecordingWriter &) = delete;
  RecordingWriter &operator=(const RecordingWriter &) = delete;

  // What each call took, oldest first, since the last call of records():
  // empty for a call that took nothing or failed.
  std::vector<std::string> records() {
    std::vector<std::string> taken;
    taken.swap(records_);
    return taken;
  }
  // How many times the write function was called in all.
  int write_calls() const { return write_calls_; }
  int read_calls() const { return read_calls_; }
  // The sizes that the read function was offered.
  const std::vector<std::size_t> &read_sizes() const { return read_sizes_; }

 private:
  static long write(void *context, const void *bytes, std::size_t count) {
    return static_cast<RecordingWriter *>(context)->take(
        static_cast<const char *>(bytes), count);
  }
  static long read(void *context, void *buffer, std::size_t size) {
    return static_cast<RecordingWriter *>(context)->answer(
        static_cast<char *>(buffer), size);
  }

  long take(const char *bytes, std::size_t count) {
    ++write_calls_;
    if (write_calls_ == behaviour_.fail_on_call) {
      records_.emplace_back();
      return -1;
    }
    std::size_t taken = 0;
    if (write_calls_ > behaviour_.empty_calls_first) {
      taken = std::min(count, behaviour_.most_per_call);
    }
    records_.emplace_back(bytes, taken);
    return static_cast<long>(taken);
  }

  long answer(char *buffer, std::size_t size) {
    ++read_calls_;
    read_sizes_.push_back(size);
    if (behaviour_.read_fails) return -1;
    const std::size_t stored = std::min(size, behaviour_.reply.size());
    std::memcpy(buffer, behaviour_.reply.data(), stored);
    return static_cast<long>(stored);
  }

  Behaviour behaviour_;
  std::vector<std::string> records_;
  int write_calls_ = 0;
  int read_calls_ = 0;
  std::vector<std::size_t> read_sizes_;
};

}  // namespace pelu::test

#endif  // PELU_TESTS_RECORDING_WRITER_H
