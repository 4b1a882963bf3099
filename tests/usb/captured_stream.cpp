/*
 * Redirects a stdio stream into a temporary file by swapping its file descriptor. Restoring puts
 * the descriptor back and reads the file into a string, once, whether text() or the destructor
 * comes first.
 */
#include "captured_stream.h"

#include <unistd.h>

#include <stdexcept>

namespace pelu::test {

CapturedStream::CapturedStream(std::FILE *stream)
    : stream_(stream), sink_(std::tmpfile()) {
  if (sink_ == nullptr) throw std::runtime_error("tmpfile");
  std::fflush(stream_);
  saved_ = ::dup(fileno(stream_));
  ::dup2(fileno(sink_), fileno(stream_));
}

CapturedStream::~CapturedStream() {
  restore();
  std::fclose(sink_);
}

void CapturedStream::restore() {
  if (saved_ < 0) return;
  // Flushed while the descriptor still leads to the sink, so buffered text is captured.
  std::fflush(stream_);
  ::dup2(saved_, fileno(stream_));
  ::close(saved_);
  saved_ = -1;
  std::rewind(sink_);
  char chunk[512];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, sink_)) > 0) {
    text_.append(chunk, got);
  }
}

std::string CapturedStream::text() {
  restore();
  return text_;
}

}  // namespace pelu::test
