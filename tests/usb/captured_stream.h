// Collects what a standard stream receives while the object lives, at the
// descriptor level so that puts, perror and libusb's own log all land in it.
#ifndef PELU_TESTS_CAPTURED_STREAM_H
#define PELU_TESTS_CAPTURED_STREAM_H

#include <cstdio>
#include <string>

namespace pelu::test {

class CapturedStream {
 public:
  explicit CapturedStream(std::FILE *stream);
  ~CapturedStream();
  CapturedStream(const CapturedStream &) = delete;
  CapturedStream &operator=(const CapturedStream &) = delete;

  // Ends the capture (once) and returns everything written.
  std::string text();

 private:
  void restore();

  std::FILE *stream_;
  std::FILE *sink_;
  int saved_ = -1;
  std::string text_;
};

}  // namespace pelu::test

#endif
