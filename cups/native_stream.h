// Finds where the labels of a document in the printer's own language end,
// so a job goes out label by label: a cancel stops between two labels, and
// a document that breaks off inside a line or a graphic (its upload cut
// short) is refused before anything of it is sent.
//
// Lines end in CR, LF or CR LF; "E" ends a label. Two commands carry raw
// bytes after their line: a graphic "Qx,y,B,rows" is followed by B x rows
// bytes right after its CR, a QR code "W..." by as many bytes as its eighth
// field says, after its line end.
#ifndef PELU_CUPS_NATIVE_STREAM_H
#define PELU_CUPS_NATIVE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelucups {

// True when a document's first bytes read as the printer's language: a
// first line (after any line ends) that starts with a setting ("^Q",
// "~S") or an upper-case command letter and holds printable ASCII up to
// its end or the end of the header. Documents sent as
// "application/octet-stream" (CUPS's raw queues) are recognised by this;
// the whole document is checked before it prints.
bool looks_native(const unsigned char *header, size_t size);

class LabelSplitter {
 public:
  // Takes the next bytes of the document.
  void feed(const char *bytes, size_t count);
  // Byte offsets just after each label's "E" line so far.
  const std::vector<uint64_t> &label_ends() const { return label_ends_; }
  // Empty when the document, fed whole, ends on a line end outside any raw
  // bytes and with no label begun after the last "E"; else what is wrong.
  std::string unfinished() const;

 private:
  void end_line();

  enum class State { kLine, kAfterCr, kRaw };
  State state_ = State::kLine;
  std::string line_;
  uint64_t raw_left_ = 0;
  uint64_t offset_ = 0;
  bool label_open_ = false;
  bool line_too_long_ = false;
  std::vector<uint64_t> label_ends_;
};

}  // namespace pelucups

#endif
