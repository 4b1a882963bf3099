// Qprint and elprint: the "Q" header byte by byte, then one send per row
// (elprint: one per piece of at most 200 bytes).
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "wire_helpers.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using namespace std::string_literals;

// Two rows of two bytes at width 16. Their complements are 00 FF and 7E E7, so an inverted row
// cannot be mistaken for an unchanged one.
const unsigned char kTwoRows[] = {0xFF, 0x00, 0x81, 0x18};

class GraphicWire : public testing::TestWithParam<WireCase> {
 protected:
  RecordChannel channel;
};

// Compares record by record, so both the bytes and where one send ends and the next begins must
// match.
TEST_P(GraphicWire, SendsExactlyTheseRecords) {
  const WireCase &row = GetParam();
  EXPECT_EQ(row.call(), row.result);
  EXPECT_EQ(channel.records(), row.records);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, GraphicWire,
    testing::Values(
        WireCase{"QprintRowsUnchanged",
                 [] { return Qprint(10, 20, kTwoRows, 16, 2); }, 1,
                 joined({eachByte("Q10,20,2,2\r"),
                         Records{"\xFF\x00"s, "\x81\x18"}})},
        WireCase{"ElprintRowsComplemented",
                 [] { return elprint(10, 20, kTwoRows, 16, 2); }, 1,
                 joined({eachByte("Q10,20,2,2\r"),
                         Records{"\x00\xFF"s, "\x7E\xE7"}})},
        WireCase{"ElprintFlipsBitsBeyondTheWidth",
                 [] { return elprint(0, 0, kTwoRows, 4, 1); }, 1,
                 joined({eachByte("Q0,0,1,1\r"), Records{"\x00"s}})},
        WireCase{"ZeroRowsSendTheHeaderAlone",
                 [] { return Qprint(1, 2, kTwoRows, 16, 0); }, 1,
                 eachByte("Q1,2,2,0\r")},
        WireCase{"AnyIntsFitTheHeader",
                 [] { return Qprint(INT_MIN, INT_MAX, nullptr, INT_MAX, 0); },
                 1, eachByte("Q-2147483648,2147483647,268435456,0\r")}),
    pelu::test::row_name);

// Zero rows leave only the header to compare, so null data will do. 17 dots need 3 bytes, 16 need
// 2, 1 needs 1 and 0 needs none.
TEST(GraphicHeader, BytesPerRowRoundUpToWholeBytes) {
  const struct {
    int width;
    const char *header;
  } rows[] = {{17, "Q0,0,3,0\r"},
              {16, "Q0,0,2,0\r"},
              {8, "Q0,0,1,0\r"},
              {1, "Q0,0,1,0\r"},
              {0, "Q0,0,0,0\r"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.width);
    // A new channel for each width keeps the headers apart.
    RecordChannel channel;
    EXPECT_EQ(Qprint(0, 0, nullptr, row.width, 0), 1);
    EXPECT_EQ(channel.records(), eachByte(row.header));
  }
}

// A row of width 0 is still one send, an empty one that makes no record.
TEST(GraphicHeader, WidthZeroMakesOneEmptySendPerRow) {
  // countSends takes a call without arguments, so this wraps a builder in one. The inner lambda
  // copies the pointer, because the parameter is gone once the outer one returns.
  const auto upload =
      [](int (*builder)(int, int, const unsigned char *, int, int)) {
        return [builder] { return builder(3, 4, kTwoRows, 0, 3); };
      };
  for (auto builder : {Qprint, elprint}) {
    RecordChannel channel;
    const CountedCall call = countSends(upload(builder));
    EXPECT_EQ(call.result, 1);
    // The send count is the only evidence of the three empty rows, since they leave no record.
    EXPECT_EQ(call.sends, 9 + 3);  // "Q3,4,0,3", CR, three rows
    EXPECT_EQ(channel.records(), eachByte("Q3,4,0,3\r"));
  }
}

// Rows wider than elprint's 200-byte buffer go out in pieces: the printer
// sees the same byte stream, in more sends per row.
class WideRows : public testing::Test {
 protected:
  static constexpr int kRows = 2;

  // The values run 3, 10, 17 and so on, modulo 256, and repeat only after 256 bytes. A piece that
  // is lost, doubled or out of place therefore changes the stream.
  static std::vector<unsigned char> image(std::size_t row_bytes) {
    std::vector<unsigned char> data(row_bytes * kRows);
    for (std::size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<unsigned char>(i * 7 + 3);
    return data;
  }

  static std::string complemented(const std::vector<unsigned char> &data) {
    std::string bytes;
    // `~` works on an int, so the cast is needed to keep the low byte: 0x03 becomes 0xFC.
    for (unsigned char byte : data) bytes += static_cast<char>(~byte);
    return bytes;
  }

  // Drops the borders between sends, so the stream can be checked apart from the piece sizes.
  static std::string concatenated(const Records &records) {
    std::string bytes;
    for (const std::string &record : records) bytes += record;
    return bytes;
  }

  RecordChannel channel;
};

// A row of 401 bytes goes out as 200, 200 and 1, and the next row starts a new piece instead of
// filling up the last one: two rows give 200, 200, 1, 200, 200, 1.
TEST_F(WideRows, ElprintServesRowsInPiecesOfAtMost200Bytes) {
  const struct {
    int width;
    std::size_t row_bytes;
    std::vector<std::size_t> piece_sizes;  // of one row
  } rows[] = {
      {1600, 200, {200}},         {1601, 201, {200, 1}},
      {1700, 213, {200, 13}},     {3200, 400, {200, 200}},
      {3208, 401, {200, 200, 1}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.width);
    const std::vector<unsigned char> data = image(row.row_bytes);
    const std::string header = "Q5,6," + std::to_string(row.row_bytes) + ",2\r";
    EXPECT_EQ(elprint(5, 6, data.data(), row.width, kRows), 1);
    // All widths share the fixture's channel, so this upload's records are taken before the next
    // one starts.
    const Records sent = channel.records();
    // Ends the test if the header is incomplete, as the iterator sums below would run past the
    // end. The header goes out byte by byte, so its length is also its number of records.
    ASSERT_GE(sent.size(), header.size());
    EXPECT_EQ(Records(sent.begin(), sent.begin() + header.size()),
              eachByte(header));
    const Records image_records(sent.begin() + header.size(), sent.end());
    std::vector<std::size_t> sizes;
    for (const std::string &record : image_records)
      sizes.push_back(record.size());
    std::vector<std::size_t> expected_sizes;
    for (int i = 0; i < kRows; ++i)
      expected_sizes.insert(expected_sizes.end(), row.piece_sizes.begin(),
                            row.piece_sizes.end());
    EXPECT_EQ(sizes, expected_sizes);
    EXPECT_EQ(concatenated(image_records), complemented(data));
  }
}

// 1700 dots are 212.5 bytes, rounded up to 213. Qprint sends the caller's rows as they are, so the
// 200-byte piece size does not apply.
TEST_F(WideRows, QprintSendsEachWideRowWhole) {
  const std::vector<unsigned char> data = image(213);
  EXPECT_EQ(Qprint(5, 6, data.data(), 1700, kRows), 1);
  // The lengths are given explicitly because the image contains a zero byte: byte 219 is
  // 219*7+3=1536, a multiple of 256.
  const auto *bytes = reinterpret_cast<const char *>(data.data());
  EXPECT_EQ(channel.records(),
            joined({eachByte("Q5,6,213,2\r"),
                    Records{std::string(bytes, 213),
                            std::string(bytes + 213, 213)}}));
}

}  // namespace
}  // namespace pelu::test
