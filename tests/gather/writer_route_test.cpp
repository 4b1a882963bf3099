// The writer route against the socket route, for every builder and
// text-out, without and with gathering: the same bytes in the same sends
// and the same results; a writer that fails ends the call as a failed send
// does; a writer that takes part of a block is handed the rest.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gather_cases.h"
#include "printer_peer.h"
#include "recording_writer.h"

namespace pelu::test {
namespace {

struct Outcome {
  int result;
  int error;
  std::vector<std::string> sends;
};

Outcome over_socket(const SendingCall &call, int gather) {
  RecordChannel channel;
  pelu_set_gather(gather);
  pelu_clear_error();
  const int result = call.call();
  return {result, pelu_last_error(), channel.records()};
}

Outcome over_writer(const SendingCall &call, int gather,
                    RecordingWriter::Behaviour behaviour = {}) {
  RecordingWriter writer(behaviour);
  pelu_set_gather(gather);
  pelu_clear_error();
  const int result = call.call();
  return {result, pelu_last_error(), writer.records()};
}

// A row of the table of sending calls in one gathering mode.
struct ModeCase {
  SendingCall call;
  int gather;
};

void PrintTo(const ModeCase &row, std::ostream *out) {
  *out << row.call.name << (row.gather ? " gathered" : " plain");
}

std::vector<ModeCase> every_call_in_both_modes() {
  std::vector<ModeCase> rows;
  for (int gather : {0, 1}) {
    for (const SendingCall &call : sending_calls())
      rows.push_back({call, gather});
  }
  return rows;
}

std::string mode_case_name(const testing::TestParamInfo<ModeCase> &info) {
  return std::string(info.param.call.name) +
         (info.param.gather ? "_gathered" : "_plain");
}

class WriterRoute : public ::testing::TestWithParam<ModeCase> {
 protected:
  void TearDown() override { pelu_set_gather(0); }
};

TEST_P(WriterRoute, SameSendsAndResultAsTheSocket) {
  const Outcome socket = over_socket(GetParam().call, GetParam().gather);
  const Outcome writer = over_writer(GetParam().call, GetParam().gather);
  EXPECT_EQ(writer.result, socket.result);
  EXPECT_EQ(writer.error, socket.error);
  EXPECT_EQ(writer.sends, socket.sends);
}

// The call stops at the failed send: what went before it went out as over
// the socket, nothing follows, and the call fails with a transport error.
// A call with fewer sends than that never meets the failure.
TEST_P(WriterRoute, FailingWriterEndsTheCallAsAFailedSend) {
  const Outcome socket = over_socket(GetParam().call, GetParam().gather);
  for (int failing : {1, 3, 8}) {
    SCOPED_TRACE("the writer fails on call " + std::to_string(failing));
    RecordingWriter::Behaviour behaviour;
    behaviour.fail_on_call = failing;
    const Outcome writer =
        over_writer(GetParam().call, GetParam().gather, behaviour);
    const auto sent = static_cast<std::size_t>(failing - 1);
    if (socket.sends.size() <= sent) {
      EXPECT_EQ(writer.result, socket.result);
      EXPECT_EQ(writer.error, socket.error);
      EXPECT_EQ(writer.sends, socket.sends);
      continue;
    }
    EXPECT_EQ(writer.result, -1);
    EXPECT_EQ(PELU_ERR_KIND(writer.error), PELU_ERR_KIND(PELU_ERR_SEND));
    std::vector<std::string> expected(socket.sends.begin(),
                                      socket.sends.begin() + failing - 1);
    expected.emplace_back();  // the failed call took nothing
    EXPECT_EQ(writer.sends, expected);
  }
}

// As a socket whose printer has gone: the first send fails.
TEST_P(WriterRoute, FailingFirstWriteMatchesAClosedSocket) {
  RecordChannel channel;
  channel.close_test_end();
  pelu_set_gather(GetParam().gather);
  pelu_clear_error();
  const int socket_result = GetParam().call.call();
  const int socket_error = pelu_last_error();
  RecordingWriter::Behaviour behaviour;
  behaviour.fail_on_call = 1;
  const Outcome writer =
      over_writer(GetParam().call, GetParam().gather, behaviour);
  EXPECT_EQ(writer.result, socket_result);
  EXPECT_EQ(PELU_ERR_KIND(writer.error), PELU_ERR_KIND(socket_error));
}

// Each block arrives whole and in order, however little a call takes.
TEST_P(WriterRoute, ShortTakesAreHandedTheRest) {
  const Outcome socket = over_socket(GetParam().call, GetParam().gather);
  for (std::size_t most : {1u, 7u, 1000u}) {
    SCOPED_TRACE("the writer takes at most " + std::to_string(most));
    RecordingWriter::Behaviour behaviour;
    behaviour.most_per_call = most;
    const Outcome writer =
        over_writer(GetParam().call, GetParam().gather, behaviour);
    EXPECT_EQ(writer.result, socket.result);
    EXPECT_EQ(writer.error, socket.error);
    EXPECT_EQ(joined(writer.sends), joined(socket.sends));
    std::size_t calls = 0;
    for (const std::string &send : socket.sends) {
      calls += (send.size() + most - 1) / most;
    }
    EXPECT_EQ(writer.sends.size(), calls);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, WriterRoute,
                         ::testing::ValuesIn(every_call_in_both_modes()),
                         mode_case_name);

}  // namespace
}  // namespace pelu::test
