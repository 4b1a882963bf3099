// The byte stream splits into the same lines and raw data however the
// socket cuts it into pieces.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

#include "stream_parser.h"
#include "row_name.h"

namespace {

using namespace std::string_literals;
using Split = std::vector<std::pair<std::string, std::string>>;

// Stores copies of each line and payload, so the results can be compared after the parser has
// finished.
class Collect : public pelu::emu::CommandSink {
 public:
  void command(pelu::emu::Command &command) override {
    commands.emplace_back(command.line, std::string(command.payload.begin(),
                                                    command.payload.end()));
  }
  void warning(std::string message) override {
    warnings.push_back(std::move(message));
  }
  Split commands;
  std::vector<std::string> warnings;
};

// The chunk must be above zero or the loop would not advance. The last piece may be shorter, as
// substr stops at the end. finish() follows the last feed() once, and any warning fails the test.
Split split(const std::string &bytes, std::size_t chunk) {
  pelu::emu::StreamParser parser;
  Collect sink;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    std::string piece = bytes.substr(at, chunk);
    parser.feed(
        {reinterpret_cast<const std::uint8_t *>(piece.data()), piece.size()},
        sink);
  }
  parser.finish(sink);
  EXPECT_TRUE(sink.warnings.empty()) << sink.warnings.front();
  return sink.commands;
}

struct SplitCase {
  const char *name;
  std::string bytes;
  Split expected;
};

void PrintTo(const SplitCase &test, std::ostream *out) {
  *out << test.name;
}

// Lengths in the header decide where raw data end, not line ends. The QR row announces 5 bytes, so
// NUL, CR, LF, E and CR are all payload and only the next E is a command. Likewise Q1,2,1,2 takes
// 1 * 2 row bytes.
const SplitCase kSplitCases[] = {
    {"cr_lf_lines",
     "AB,1\r\nLo,1,2,3,4\r\n",
     {{"AB,1", ""}, {"Lo,1,2,3,4", ""}}},
    {"lone_cr_lines",
     "^Q76,3\r^H10\r^S3\r",
     {{"^Q76,3", ""}, {"^H10", ""}, {"^S3", ""}}},
    {"lone_lf_lines", "E\n~S\n", {{"E", ""}, {"~S", ""}}},
    {"empty_lines_skipped", "\r\n\r\r\nE\r\n", {{"E", ""}}},
    // Rows follow the header's CR at once, so LF and CR are row bytes.
    {"graphic_rows_may_start_with_lf",
     "Q1,2,1,2\r\n\rE\r\n",
     {{"Q1,2,1,2", "\n\r"}, {"E", ""}}},
    {"graphic_without_rows", "Q0,0,4,0\rE\r\n", {{"Q0,0,4,0", ""}, {"E", ""}}},
    {"qr_data_after_cr_lf_keeps_nul_and_line_ends",
     "W1,2,5,2,M,8,5,5,0\r\n\0\r\nE\r"s + "E\r\n",
     {{"W1,2,5,2,M,8,5,5,0", "\0\r\nE\r"s}, {"E", ""}}},
    {"qr_without_data",
     "W1,2,5,2,M,8,5,0,0\r\nE\r\n",
     {{"W1,2,5,2,M,8,5,0,0", ""}, {"E", ""}}},
};

class StreamSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(StreamSplit, SameCommandsForEveryPieceSize) {
  // Pieces of 1 part every CR from its LF and every header from its data; 1000 exceeds each stream
  // in the table, so it arrives whole.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1000}})
    EXPECT_EQ(split(GetParam().bytes, chunk), GetParam().expected)
        << "pieces of " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Lines, StreamSplit, testing::ValuesIn(kSplitCases),
                         pelu::test::row_name);

// The unfinished E is delivered as a command, yet reported once. split() cannot be used here
// because it treats warnings as failures.
TEST(StreamParser, LastLineWithoutLineEndIsKeptWithAWarning) {
  pelu::emu::StreamParser parser;
  Collect sink;
  std::string bytes = "Lo,1,2,3,4\r\nE";
  parser.feed(
      {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()},
      sink);
  parser.finish(sink);
  EXPECT_EQ(sink.commands, (Split{{"Lo,1,2,3,4", ""}, {"E", ""}}));
  // Fatal, since the next check reads the first element.
  ASSERT_EQ(sink.warnings.size(), 1u);
  EXPECT_NE(sink.warnings[0].find("no line end"), std::string::npos);
}

}  // namespace
