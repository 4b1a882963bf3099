// Gathered sends over the socket route, where each send arrives as one
// record: every builder and text-out sends the same bytes with the same
// result as without gathering, in the fewest sends a 16 KiB buffer allows;
// failures end both modes alike; the setting follows pelu_set_gather, the
// environment and the printer records.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gather_cases.h"
#include "printer_peer.h"
#include "row_name.h"

namespace pelu::test {
namespace {

struct Outcome {
  int result;
  int error;
  std::vector<std::string> sends;
};

Outcome run(const SendingCall &row, RecordChannel &channel, int gather) {
  pelu_set_gather(gather);
  pelu_clear_error();
  const int result = row.call();
  return {result, pelu_last_error(), channel.records()};
}

class GatheredSocketTest : public ::testing::TestWithParam<SendingCall> {
 protected:
  void TearDown() override { pelu_set_gather(0); }
};

TEST_P(GatheredSocketTest, SameBytesAndResultInTheFewestSends) {
  RecordChannel channel;
  const Outcome plain = run(GetParam(), channel, 0);
  const Outcome gathered = run(GetParam(), channel, 1);
  EXPECT_EQ(gathered.result, plain.result);
  EXPECT_EQ(gathered.error, plain.error);
  EXPECT_EQ(joined(gathered.sends), joined(plain.sends));
  EXPECT_EQ(gathered.sends.size(), fewest_sends(plain.sends))
      << plain.sends.size() << " sends without gathering";
}

// A printer that has gone: the first send fails in both modes, with the
// same result and reason.
TEST_P(GatheredSocketTest, ClosedPeerFailsAlike) {
  RecordChannel channel;
  channel.close_test_end();
  const Outcome plain = run(GetParam(), channel, 0);
  const Outcome gathered = run(GetParam(), channel, 1);
  EXPECT_EQ(gathered.result, plain.result);
  EXPECT_EQ(gathered.error, plain.error);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, GatheredSocketTest,
                         ::testing::ValuesIn(sending_calls()),
                         pelu::test::row_name);

TEST(GatherSetting, CallReturnsThePreviousSetting) {
  EXPECT_EQ(pelu_set_gather(1), 0);
  EXPECT_EQ(pelu_set_gather(7), 1);  // any non-zero is on
  EXPECT_EQ(pelu_set_gather(0), 1);
  EXPECT_EQ(pelu_set_gather(0), 0);
}

// One setup call is seventeen sends (a byte each) without gathering and one
// with it.
std::size_t sends_of_setup() {
  RecordChannel channel;
  EXPECT_EQ(setup(100, 10, 3, 0, 3, 0), 1);
  return channel.records().size();
}

// A new printer record has chosen nothing, so the environment decides at
// its first send; a call's choice then stands.
TEST(GatherSetting, EnvironmentTurnsItOnWhenNoCallChose) {
  struct Row {
    const char *value;
    std::size_t sends;
  };
  for (const Row &row : {Row{"1", 1}, Row{"0", 17}, Row{"yes", 17}}) {
    ASSERT_EQ(setenv("PELU_GATHER", row.value, 1), 0);
    pelu_printer *printer = pelu_printer_new();
    ASSERT_EQ(pelu_printer_select(printer), 1);
    EXPECT_EQ(sends_of_setup(), row.sends) << "PELU_GATHER=" << row.value;
    pelu_set_gather(row.sends != 1);
    EXPECT_EQ(sends_of_setup(), row.sends == 1 ? 17u : 1u)
        << "chosen after PELU_GATHER=" << row.value;
    ASSERT_EQ(pelu_printer_select(nullptr), 1);
    pelu_printer_free(printer);
  }
  unsetenv("PELU_GATHER");
}

TEST(GatherSetting, EachPrinterRecordKeepsItsOwn) {
  pelu_printer *gathering = pelu_printer_new();
  pelu_printer *plain = pelu_printer_new();
  ASSERT_EQ(pelu_printer_select(gathering), 1);
  pelu_set_gather(1);
  ASSERT_EQ(pelu_printer_select(plain), 1);
  pelu_set_gather(0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(pelu_printer_select(gathering), 1);
    EXPECT_EQ(sends_of_setup(), 1u);
    ASSERT_EQ(pelu_printer_select(plain), 1);
    EXPECT_EQ(sends_of_setup(), 17u);
  }
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  pelu_printer_free(gathering);
  pelu_printer_free(plain);
}

}  // namespace
}  // namespace pelu::test
