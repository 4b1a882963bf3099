/*
 * Runs a state machine over the incoming bytes: feed() passes what is left of the piece to the
 * handler of the current state, which says how many bytes it used. A line gathers in current_
 * until CR or LF; end_line() then hands it to the sink or, if it announces raw data,
 * start_payload() sets the count that take_payload() works off. All progress lives in the members,
 * so a piece may end anywhere. finish() must follow the last piece, or a command cut short never
 * reaches the sink.
 */
#include "stream_parser.h"

#include <algorithm>

#include "fields.h"
#include "caps.h"

namespace pelu::emu {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

std::string count_text(std::uint64_t count) {
  return std::to_string(count);
}

}  // namespace

std::optional<std::uint64_t> graphic_payload(std::string_view line) {
  if (line.empty() || line.front() != 'Q') return std::nullopt;
  auto fields = split_fields(line.substr(1), 5);
  if (fields.size() != 4) return std::nullopt;
  for (auto field : fields)
    if (!parse_int(field)) return std::nullopt;
  int bytes_per_row = *parse_int(fields[2]);
  int rows = *parse_int(fields[3]);
  if (bytes_per_row < 0 || rows < 0) return std::nullopt;
  // Widened before multiplying, since two large int fields can overflow an int: 65536 x 65536 is
  // 4294967296. Fields 4 and 32 give 128 bytes.
  return std::uint64_t(bytes_per_row) * std::uint64_t(rows);
}

std::optional<std::uint64_t> qr_payload(std::string_view line) {
  if (line.empty() || line.front() != 'W') return std::nullopt;
  auto fields = split_fields(line.substr(1), 10);
  if (fields.size() < 8) return std::nullopt;
  auto count = parse_int(fields[7]);
  if (!count || *count < 0) return std::nullopt;
  return std::uint64_t(*count);
}

void StreamParser::feed(std::span<const std::uint8_t> bytes,
                        CommandSink &sink) {
  while (!bytes.empty()) {
    std::size_t used = 0;
    switch (state_) {
      case State::kAfterCr:
        // An LF right after a CR belongs to the same line end and is swallowed. Any other byte
        // counts as 0 used, so the loop looks at it again in the new state.
        used = bytes.front() == kLf ? 1 : 0;
        state_ = State::kLine;
        break;
      case State::kPayloadLf:
        used = bytes.front() == kLf ? 1 : 0;
        state_ = State::kPayload;
        // No payload byte is due, so the command goes out now; otherwise it would wait for yet
        // another byte to arrive.
        if (current_.announced == 0) emit(sink);
        break;
      case State::kPayload:
        used = take_payload(bytes, sink);
        break;
      case State::kLine:
      case State::kOverlong:
        used = take_line_bytes(bytes, sink);
        break;
    }
    bytes = bytes.subspan(used);
  }
}

std::size_t StreamParser::take_line_bytes(std::span<const std::uint8_t> bytes,
                                          CommandSink &sink) {
  auto end = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
    return byte == kCr || byte == kLf;
  });
  std::size_t length = std::size_t(end - bytes.begin());
  if (state_ == State::kLine) {
    // Cannot wrap below zero, because no append goes past the limit. A line of exactly
    // kMaxLineLength bytes is still accepted.
    std::size_t room = kMaxLineLength - current_.line.size();
    current_.line.append(reinterpret_cast<const char *>(bytes.data()),
                         std::min(length, room));
    if (length > room) {
      sink.warning("line longer than " + count_text(kMaxLineLength) +
                   " bytes skipped: " + printable(current_.line));
      current_ = Command{};
      state_ = State::kOverlong;
    }
  }
  if (end == bytes.end()) return length;
  bool by_cr = *end == kCr;
  // Also reached in the call that found the line too long, if its terminator is in the same piece.
  // The terminator ends the skipping and no command is made.
  if (state_ == State::kOverlong) {
    state_ = by_cr ? State::kAfterCr : State::kLine;
  } else {
    end_line(by_cr, sink);
  }
  return length + 1;
}

void StreamParser::end_line(bool by_cr, CommandSink &sink) {
  std::string_view line = current_.line;
  if (auto count = graphic_payload(line)) {
    // The rows follow the header's CR at once; a first row byte may be LF.
    start_payload(*count, kMaxGraphicBytes, false, sink);
  } else if (auto data_count = qr_payload(line)) {
    // Unlike after a "Q" line, an LF that follows the CR is part of the line end here and must not
    // count as data.
    start_payload(*data_count, kMaxQrData, by_cr, sink);
  } else {
    if (!line.empty()) sink.command(current_);
    current_ = Command{};
    state_ = by_cr ? State::kAfterCr : State::kLine;
  }
}

void StreamParser::start_payload(std::uint64_t count, std::size_t keep,
                                 bool skip_lf, CommandSink &sink) {
  current_.announced = count;
  // Only storage is capped; announced keeps the full count. With 100 bytes announced and a cap of
  // 60, 60 are stored but 100 are consumed, so the next command is still found at the right place.
  keep_ = std::size_t(std::min<std::uint64_t>(count, keep));
  if (count > keep)
    sink.warning("raw data of " + count_text(count) + " bytes, only " +
                 count_text(keep) + " kept: " + printable(current_.line));
  // At most 64 KiB is reserved up front, so a large announced count costs no memory until the
  // bytes really come.
  current_.payload.reserve(std::min<std::size_t>(keep_, 1 << 16));
  if (skip_lf) {
    state_ = State::kPayloadLf;
  } else if (count == 0) {
    emit(sink);
  } else {
    state_ = State::kPayload;
  }
}

std::size_t StreamParser::take_payload(std::span<const std::uint8_t> bytes,
                                       CommandSink &sink) {
  std::uint64_t missing = current_.announced - current_.received;
  std::size_t taken =
      std::size_t(std::min<std::uint64_t>(missing, bytes.size()));
  std::size_t room = keep_ - current_.payload.size();
  current_.payload.insert(
      current_.payload.end(), bytes.begin(),
      bytes.begin() + std::ptrdiff_t(std::min(taken, room)));
  current_.received += taken;
  if (current_.received == current_.announced) emit(sink);
  return taken;
}

void StreamParser::emit(CommandSink &sink) {
  sink.command(current_);
  current_ = Command{};
  keep_ = 0;
  state_ = State::kLine;
}

void StreamParser::finish(CommandSink &sink) {
  switch (state_) {
    case State::kLine:
      if (!current_.line.empty()) {
        sink.warning("last line has no line end: " + printable(current_.line));
        end_line(false, sink);
        // The unfinished line may itself have announced raw data, which leaves the state at
        // kPayload. The second call then reports 0 bytes received and emits; it goes no deeper.
        if (state_ != State::kLine) finish(sink);
      }
      break;
    case State::kPayloadLf:
    case State::kPayload:
      sink.warning("stream ended after " + count_text(current_.received) +
                   " of " + count_text(current_.announced) +
                   " raw bytes: " + printable(current_.line));
      emit(sink);
      break;
    case State::kAfterCr:
    case State::kOverlong:
      break;
  }
  current_ = Command{};
  state_ = State::kLine;
}

}  // namespace pelu::emu
