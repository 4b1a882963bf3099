// A send that fails ends the command at once with -1: nothing after it is
// even tried. The sendbuf calls are counted by their debug lines.
#include <sys/socket.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "wire_helpers.h"
#include "row_name.h"

namespace pelu::test {
namespace {

const unsigned char kImage[] = {0xFF, 0x00, 0x81, 0x18};

struct GoneCase {
  const char *name;
  std::function<int()> call;
};

void PrintTo(const GoneCase &row, std::ostream *out) {
  *out << row.name;
}

class PeerGone : public testing::TestWithParam<GoneCase> {
 protected:
  RecordChannel channel;
};

// With the printer gone the very first send fails, and it is the only one.
TEST_P(PeerGone, StopsAfterTheFirstFailedSend) {
  channel.close_test_end();
  const CountedCall call = countSends(GetParam().call);
  EXPECT_EQ(call.result, -1);
  EXPECT_EQ(call.sends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachSendStyle, PeerGone,
    testing::Values(
        GoneCase{"CrLfLine", [] { return Bar_S("E", 10, 20, "42"); }},
        GoneCase{"CrLfTextLine",
                 [] { return TrueTypeFont_TextOut_S("F", 5, 6, "XY"); }},
        GoneCase{"CrLfLineCommand", [] { return DrawVerLine(1, 2, 3, 4); }},
        GoneCase{"CrLineByteByByte", [] { return setup(100, 10, 3, 0, 3, 0); }},
        // The data must not follow a line that did not go out.
        GoneCase{"QrLineThenData",
                 [] { return Bar_QRcode_S(10, 20, 3, "ABC"); }},
        GoneCase{"GraphicHeader", [] { return Qprint(1, 2, kImage, 16, 2); }},
        GoneCase{"ComplementedGraphicHeader",
                 [] { return elprint(1, 2, kImage, 16, 2); }}),
    pelu::test::row_name);

// Raw data that fail after their line went out: a record larger than the
// socket's send buffer is refused by the socket itself.
class DataSendFails : public testing::Test {
 protected:
  static constexpr std::size_t kOversize = 1 << 20;

  void SetUp() override {
    const int send_buffer = 65536;
    ASSERT_EQ(setsockopt(channel.library_end(), SOL_SOCKET, SO_SNDBUF,
                         &send_buffer, sizeof send_buffer),
              0);
  }

  RecordChannel channel;
};

TEST_F(DataSendFails, QrDataFailureIsMinusOne) {
  const std::string data(kOversize, 'q');
  const CountedCall call = countSends([&] {
    return Bar_QRcode_S(1, 2, static_cast<int>(data.size()), data.data());
  });
  EXPECT_EQ(call.result, -1);
  EXPECT_EQ(call.sends, 3);
  EXPECT_EQ(channel.records(), crLfLine("W1,2,5,2,M,8,5,1048576,0"));
}

TEST_F(DataSendFails, NoRowAfterTheFirstFailedRow) {
  const std::vector<unsigned char> image(kOversize * 2, 0x5A);
  const CountedCall call = countSends([&] {
    return Qprint(7, 8, image.data(), static_cast<int>(kOversize * 8), 2);
  });
  const std::string header = "Q7,8,1048576,2\r";
  EXPECT_EQ(call.result, -1);
  EXPECT_EQ(call.sends, static_cast<int>(header.size()) + 1);
  EXPECT_EQ(channel.records(), eachByte(header));
}

}  // namespace
}  // namespace pelu::test
