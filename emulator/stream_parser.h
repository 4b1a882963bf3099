// Splits the printer's byte stream into command lines and the raw bytes that
// follow "Q" and "W" lines. Fed in pieces of any size, as they come off the
// socket; keeps at most one line and one capped payload in memory.
#ifndef PELU_EMULATOR_STREAM_PARSER_H
#define PELU_EMULATOR_STREAM_PARSER_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelu::emu {

struct Command {
  std::string line;                   // without its terminator
  std::vector<std::uint8_t> payload;  // the kept part of the raw bytes
  std::uint64_t announced = 0;        // raw bytes the line announced
  std::uint64_t received = 0;         // raw bytes that arrived
};

class CommandSink {
 public:
  virtual void command(Command &command) = 0;
  virtual void warning(std::string message) = 0;

 protected:
  ~CommandSink() = default;
};

// The number of raw bytes that follow a "Q" header: bytes per row x rows.
std::optional<std::uint64_t> graphic_payload(std::string_view line);
// The number of raw bytes that follow a "W" line: its eighth field.
std::optional<std::uint64_t> qr_payload(std::string_view line);

class StreamParser {
 public:
  void feed(std::span<const std::uint8_t> bytes, CommandSink &sink);
  // End of stream: a line or payload cut short is handed on with a warning.
  void finish(CommandSink &sink);
  // Between commands: no line or raw data half read.
  bool idle() const {
    return (state_ == State::kLine || state_ == State::kAfterCr) &&
           current_.line.empty();
  }

 private:
  enum class State { kLine, kAfterCr, kOverlong, kPayloadLf, kPayload };

  std::size_t take_line_bytes(std::span<const std::uint8_t> bytes,
                              CommandSink &sink);
  std::size_t take_payload(std::span<const std::uint8_t> bytes,
                           CommandSink &sink);
  void end_line(bool by_cr, CommandSink &sink);
  void start_payload(std::uint64_t count, std::size_t keep, bool skip_lf,
                     CommandSink &sink);
  void emit(CommandSink &sink);

  State state_ = State::kLine;
  Command current_;
  std::size_t keep_ = 0;  // payload bytes to keep of those announced
};

}  // namespace pelu::emu

#endif
