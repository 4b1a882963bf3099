#include "native_stream.h"

#include <charconv>
#include <string_view>

namespace pelucups {
namespace {

// Longer than any command line of the language; a longer "line" is data
// that lost its header.
constexpr size_t kLongestLine = 4096;

// The n-th (0-based) comma-separated field of a line after its prefix, as
// a count; false when it is missing or not a number.
bool count_field(std::string_view fields, int n, uint64_t &value) {
  for (int i = 0; i < n; ++i) {
    size_t comma = fields.find(',');
    if (comma == std::string_view::npos) return false;
    fields.remove_prefix(comma + 1);
  }
  fields = fields.substr(0, fields.find(','));
  auto [end, error] =
      std::from_chars(fields.data(), fields.data() + fields.size(), value);
  return error == std::errc() && end == fields.data() + fields.size();
}

bool is_upper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

bool looks_native(const unsigned char *header, size_t size) {
  size_t at = 0;
  while (at < size && (header[at] == '\r' || header[at] == '\n')) ++at;
  if (size - at < 2) return false;
  bool setting = header[at] == '^' || header[at] == '~';
  if (!(setting ? is_upper(header[at + 1]) : is_upper(header[at])))
    return false;
  for (size_t i = at; i < size; ++i) {
    unsigned char c = header[i];
    if (c == '\r' || c == '\n') return true;
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;  // the header ends inside the first line
}

void LabelSplitter::end_line() {
  std::string_view line = line_;
  uint64_t per_row = 0, rows = 0, data = 0;
  if (line == "E") {
    label_ends_.push_back(offset_);
    label_open_ = false;
  } else if (!line.empty()) {
    label_open_ = true;
    if (line[0] == 'Q' && count_field(line.substr(1), 2, per_row) &&
        count_field(line.substr(1), 3, rows))
      // A product past 64 bits never ends: the document is refused.
      raw_left_ =
          per_row && rows > UINT64_MAX / per_row ? UINT64_MAX : per_row * rows;
    else if (line[0] == 'W' && count_field(line.substr(1), 7, data))
      raw_left_ = data;
  }
  line_.clear();
}

void LabelSplitter::feed(const char *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    ++offset_;
    switch (state_) {
      case State::kRaw:
        if (--raw_left_ == 0) state_ = State::kLine;
        continue;
      case State::kAfterCr:
        state_ = State::kLine;
        if (c == '\n') {
          if (!label_ends_.empty() && label_ends_.back() == offset_ - 1)
            label_ends_.back() = offset_;
          if (raw_left_ > 0) state_ = State::kRaw;
          continue;
        }
        if (raw_left_ > 0) {  // the raw bytes came right after a lone CR
          if (--raw_left_ > 0) state_ = State::kRaw;
          continue;
        }
        break;
      case State::kLine:
        break;
    }
    if (c == '\r' || c == '\n') {
      bool graphic = line_.starts_with('Q');
      end_line();
      if (c == '\n') {
        if (raw_left_ > 0) state_ = State::kRaw;
      } else if (graphic && raw_left_ > 0) {
        state_ = State::kRaw;  // rows start right after the CR
      } else {
        state_ = State::kAfterCr;
      }
    } else if (line_.size() < kLongestLine) {
      line_ += c;
    } else {
      line_too_long_ = true;
    }
  }
}

std::string LabelSplitter::unfinished() const {
  if (line_too_long_) return "a line is longer than any command";
  if (state_ == State::kRaw) return "it ends inside the raw bytes of a command";
  if (!line_.empty()) return "it ends in the middle of a line";
  if (label_open_) return "its last label has no end (E)";
  return "";
}

}  // namespace pelucups
