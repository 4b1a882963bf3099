// Gathered sends over USB, where each send is a bulk transfer of its own:
// the same bytes and results as without gathering in the fewest transfers,
// and a transfer that fails ends the call alike in both modes, with nothing
// sent after it.
#include <cerrno>
#include <string>
#include <vector>

#include "gather_cases.h"
#include "usb_fixture.h"
#include "row_name.h"

namespace pelu::test {
namespace {

struct Outcome {
  int result;
  int error;
  std::vector<std::string> transfers;
  int submissions;
};

class GatheredUsbTest : public UsbTest {
 protected:
  void TearDown() override {
    pelu_set_gather(0);
    UsbTest::TearDown();
  }

  // One call on a freshly attached printer, the first `good` transfers
  // taken and the next one refused when `good` is not negative.
  Outcome run(const SendingCall &row, int gather, int good = -1) {
    UsbTestbed testbed;
    FakePrinter &printer = testbed.attach();
    if (good >= 0) {
      if (good > 0) printer.queueOut(OutReply{}, good);
      printer.queueOut(OutReply{.submit_errno = EIO});
    }
    EXPECT_EQ(openUSB(), 1);
    pelu_set_gather(gather);
    pelu_clear_error();
    const int result = row.call();
    const int error = pelu_last_error();
    closeUSB();
    std::vector<std::string> transfers;
    for (const auto &transfer : printer.outTransfers()) {
      transfers.emplace_back(transfer.begin(), transfer.end());
    }
    return {result, error, transfers, printer.outSubmissions()};
  }
};

class GatheredUsbCallTest : public GatheredUsbTest,
                            public ::testing::WithParamInterface<SendingCall> {
};

TEST_P(GatheredUsbCallTest, SameBytesAndResultInTheFewestTransfers) {
  const Outcome plain = run(GetParam(), 0);
  const Outcome gathered = run(GetParam(), 1);
  EXPECT_EQ(gathered.result, plain.result);
  EXPECT_EQ(gathered.error, plain.error);
  EXPECT_EQ(joined(gathered.transfers), joined(plain.transfers));
  EXPECT_EQ(gathered.transfers.size(), fewest_sends(plain.transfers))
      << plain.transfers.size() << " transfers without gathering";
}

std::vector<SendingCall> usb_calls() {
  std::vector<SendingCall> calls = sending_calls();
  // An empty row is an empty transfer, which fails on USB: in its place
  // after the header, in both modes.
  calls.push_back({"Qprint_empty_rows",
                   [] { return Qprint(1, 2, label_graphic().data(), 0, 3); }});
  return calls;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, GatheredUsbCallTest,
                         ::testing::ValuesIn(usb_calls()),
                         pelu::test::row_name);

struct FailureCase {
  const char *name;
  int good_transfers;  // before the one that fails
};

void PrintTo(const FailureCase &row, std::ostream *out) {
  *out << row.name;
}

class GatheredUsbFailureTest
    : public GatheredUsbTest,
      public ::testing::WithParamInterface<FailureCase> {};

// The label graphic is 1 216 transfers plain and 8 gathered; whichever
// transfer fails, the call gives -1 with the same reason and no transfer is
// tried after it.
TEST_P(GatheredUsbFailureTest, FailedTransferEndsTheCallAlike) {
  const SendingCall label{
      "Qprint_label",
      [] { return Qprint(0, 0, label_graphic().data(), 832, 1200); }};
  const int good = GetParam().good_transfers;
  const Outcome plain = run(label, 0, good);
  const Outcome gathered = run(label, 1, good);
  EXPECT_EQ(gathered.error, plain.error);
  for (const Outcome *outcome : {&plain, &gathered}) {
    SCOPED_TRACE(outcome == &plain ? "plain" : "gathered");
    EXPECT_EQ(outcome->result, -1);
    EXPECT_EQ(outcome->submissions, good + 1);
    EXPECT_EQ(outcome->transfers.size(), static_cast<size_t>(good));
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, GatheredUsbFailureTest,
                         ::testing::Values(FailureCase{"first", 0},
                                           FailureCase{"third", 2},
                                           FailureCase{"last_gathered", 7}),
                         pelu::test::row_name);

}  // namespace
}  // namespace pelu::test
