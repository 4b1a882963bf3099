// The writer route on its own: choosing and forgetting the writer, what a
// writer that takes nothing or too much makes of a send, the bound of the
// send time-out, and replies through the read function.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelu.h"
#include "recording_writer.h"
#include "transport_fixture.h"

namespace pelu::test {
namespace {

class WriterRouteTest : public TransportTest {
 protected:
  void TearDown() override {
    pelu_set_timeout(0);
    pelu_set_gather(0);
    pelu_set_writer(nullptr, nullptr, nullptr);
    TransportTest::TearDown();
  }
};

long take_everything(void *, const void *, size_t count) {
  return static_cast<long>(count);
}

// Like pelu_set_descriptor, choosing a writer leaves the route alone.
TEST_F(WriterRouteTest, SettingTheWriterLeavesNowConnAlone) {
  for (int route : {PELU_CONN_USB, PELU_CONN_TCP, PELU_CONN_FD}) {
    nowConn = route;
    EXPECT_EQ(pelu_set_writer(take_everything, nullptr, nullptr), 1);
    EXPECT_EQ(nowConn, route);
  }
}

TEST_F(WriterRouteTest, WithoutAWriterNothingIsSent) {
  nowConn = PELU_CONN_WRITER;
  for (int gather : {0, 1}) {
    pelu_set_gather(gather);
    pelu_clear_error();
    EXPECT_EQ(sendcommand("^L"), -1) << "gather " << gather;
    EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
    EXPECT_STREQ(pelu_error_message(),
                 "no printer connection: no writer set with pelu_set_writer");
  }
  char reply[8];
  EXPECT_EQ(RcvBuf(reply, sizeof reply), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
}

TEST_F(WriterRouteTest, ANullWriteFunctionForgetsTheWriter) {
  RecordingWriter writer;
  ASSERT_EQ(pelu_set_writer(nullptr, nullptr, nullptr), 1);
  pelu_clear_error();
  EXPECT_EQ(sendbuf("x", 1), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
  EXPECT_EQ(writer.write_calls(), 0);
}

TEST_F(WriterRouteTest, AReadFunctionAloneIsRefusedAndChangesNothing) {
  RecordingWriter writer;
  const pelu_read_fn reader = [](void *, void *, size_t) -> long { return 0; };
  pelu_clear_error();
  EXPECT_EQ(pelu_set_writer(nullptr, reader, nullptr), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_BAD_ARGUMENT);
  EXPECT_EQ(sendbuf("kept", 4), 1);
  EXPECT_EQ(writer.records(), std::vector<std::string>{"kept"});
}

TEST_F(WriterRouteTest, AnEmptyBlockCallsNothing) {
  RecordingWriter writer;
  EXPECT_EQ(sendbuf("", 0), 1);
  EXPECT_EQ(writer.write_calls(), 0);
}

TEST_F(WriterRouteTest, TakingNothingForAWhileIsWaitedFor) {
  RecordingWriter::Behaviour behaviour;
  behaviour.empty_calls_first = 5;
  RecordingWriter writer(behaviour);
  EXPECT_EQ(sendbuf("late", 4), 1);
  EXPECT_EQ(writer.records(),
            (std::vector<std::string>{"", "", "", "", "", "late"}));
}

// A writer that never takes a byte: without a time-out the send gives up
// after a bounded number of calls, with one after that long.
TEST_F(WriterRouteTest, AWriterThatTakesNothingEndsTheSend) {
  const struct {
    const char *name;
    int timeout_ms;
    int error;
    const char *message;
  } rows[] = {
      {"no time-out", 0, PELU_ERR_SEND,
       "cannot send to the printer: it takes no more data"},
      {"time-out", 150, PELU_ERR_TIMEOUT,
       "the printer took no data for 150 ms"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    RecordingWriter::Behaviour behaviour;
    behaviour.empty_calls_first = 1'000'000;
    RecordingWriter writer(behaviour);
    ASSERT_EQ(pelu_set_timeout(row.timeout_ms), 1);
    pelu_clear_error();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sendbuf("never", 5), -1);
    const double elapsed = seconds_since(start);
    EXPECT_EQ(pelu_last_error(), row.error);
    EXPECT_STREQ(pelu_error_message(), row.message);
    EXPECT_GE(elapsed, row.timeout_ms / 1000.0 * 0.9);
    EXPECT_LT(elapsed, 10.0);
    // The first call and a hundred more in a row.
    if (row.timeout_ms == 0) {
      EXPECT_EQ(writer.write_calls(), 101);
    }
  }
}

TEST_F(WriterRouteTest, TakingMoreThanOfferedFailsTheSend) {
  const pelu_write_fn boastful = [](void *, const void *, size_t count) {
    return static_cast<long>(count + 1);
  };
  ASSERT_EQ(pelu_set_writer(boastful, nullptr, nullptr), 1);
  nowConn = PELU_CONN_WRITER;
  pelu_clear_error();
  EXPECT_EQ(sendbuf("abc", 3), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_SEND);
  EXPECT_STREQ(pelu_error_message(),
               "cannot send to the printer: the write function took 4 bytes "
               "of 3 offered");
}

// RcvBuf makes one call of the read function for the whole buffer.
TEST_F(WriterRouteTest, RepliesComeThroughTheReadFunction) {
  const struct {
    const char *name;
    bool reads;
    bool read_fails;
    std::string reply;
    size_t size;
    int result;
    int error;
    std::string stored;
    int read_calls;
  } rows[] = {
      {"reply", true, false, "OK\r\n", 16, 4, PELU_ERR_NONE, "OK\r\n", 1},
      {"nothing", true, false, "", 16, 0, PELU_ERR_NONE, "", 1},
      {"full buffer", true, false, "0123456789", 4, 4, PELU_ERR_NONE, "0123",
       1},
      {"empty buffer", true, false, "OK", 0, 0, PELU_ERR_NONE, "", 0},
      {"read fails", true, true, "", 16, -1, PELU_ERR_RECEIVE, "", 1},
      {"no read function", false, false, "OK", 16, -1, PELU_ERR_NOT_CONNECTED,
       "", 0},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    RecordingWriter::Behaviour behaviour;
    behaviour.reads = row.reads;
    behaviour.read_fails = row.read_fails;
    behaviour.reply = row.reply;
    RecordingWriter writer(behaviour);
    std::vector<char> buffer(16, '\0');
    pelu_clear_error();
    EXPECT_EQ(RcvBuf(buffer.data(), row.size), row.result);
    EXPECT_EQ(pelu_last_error(), row.error);
    EXPECT_EQ(std::string(buffer.data(), row.stored.size()), row.stored);
    EXPECT_EQ(writer.read_calls(), row.read_calls);
    if (row.read_calls == 1) {
      EXPECT_EQ(writer.read_sizes(), std::vector<size_t>{row.size});
    }
  }
}

// Close ends the socket only: the writer stays set, and a send after it
// goes to the writer once the route is selected again.
TEST_F(WriterRouteTest, CloseLeavesTheWriterAlone) {
  RecordingWriter writer;
  Close();
  nowConn = PELU_CONN_WRITER;
  EXPECT_EQ(sendcommand("E"), 1);
  EXPECT_EQ(writer.records(), (std::vector<std::string>{"E", "\r\n"}));
}

}  // namespace
}  // namespace pelu::test
