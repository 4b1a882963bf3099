// Several printers in one process: records made current in turn, each
// talking to its own pelu-emu or pipe.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "pelu.h"

namespace {

using pelu::test::EmulatorProcess;

// Lets a Record free itself when it leaves scope, even while it is the current record; one test
// below depends on exactly that.
struct RecordDeleter {
  void operator()(pelu_printer *record) const { pelu_printer_free(record); }
};
using Record = std::unique_ptr<pelu_printer, RecordDeleter>;

// A fatal gtest assertion cannot be used in a function that returns a value, so a null record is
// only noted here and callers check the result before using it.
Record new_record() {
  Record record(pelu_printer_new());
  if (!record) ADD_FAILURE() << "pelu_printer_new gave NULL";
  return record;
}

// Printing and checking both build the text here, so the string searched for in a report is the
// one that was sent, e.g. "printer A label 2".
std::string label_text(const char *printer, int label) {
  return std::string("printer ") + printer + " label " + std::to_string(label);
}

// Draws on whichever record is current, so the caller selects one first. Gives 1 when all three
// calls succeed.
int print_label(const char *printer, int label) {
  if (InternalFont_TextOut("3", 20, 20, 1, 1, 0, "0",
                           label_text(printer, label).c_str()) != 1) {
    return -1;
  }
  // A rule as long as the label number, so a label cut in two shows.
  if (DrawHorLine(20, 80, 10 * label, 2) != 1) return -1;
  return sendcommand("E");
}

// Owns both ends of a pipe; -1 marks an end that is not open, so the destructor skips it.
struct Pipe {
  Pipe() {
    // Close-on-exec keeps a program started from this process from inheriting the write end, which
    // would hold back the end of file that drain waits for.
    if (pipe2(ends.data(), O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
  }
  ~Pipe() {
    for (int end : ends) {
      if (end != -1) close(end);
    }
  }
  std::string drain() {
    // The write end has to go first: read returns 0 only once no writer is left, and the loop
    // would otherwise block after the last byte. Nothing can be sent through this pipe afterwards.
    close(ends[1]);
    ends[1] = -1;
    std::string all;
    char chunk[4096];
    ssize_t count;
    while ((count = read(ends[0], chunk, sizeof chunk)) > 0)
      all.append(chunk, size_t(count));
    return all;
  }
  std::array<int, 2> ends{-1, -1};
};

TEST(PrinterRecords, InterleavedLabelsReachTheirOwnEmulator) {
  EmulatorProcess first_emulator, second_emulator;
  // These values follow the current record, so the own record's are noted before any other is
  // selected.
  const int own_socket = m_Socket;
  const int own_conn = nowConn;
  Record first = new_record(), second = new_record();
  ASSERT_TRUE(first && second);

  // Both connections are opened before the first label, so each stays open while the other record
  // is in use.
  ASSERT_EQ(pelu_printer_select(first.get()), 1);
  ASSERT_EQ(Open("127.0.0.1", first_emulator.port()), 1);
  ASSERT_EQ(pelu_printer_select(second.get()), 1);
  ASSERT_EQ(Open("127.0.0.1", second_emulator.port()), 1);

  // Out of step on purpose: A, B, B, A, B, A.
  const struct {
    pelu_printer *record;
    const char *name;
    int label;
  } turns[] = {{first.get(), "A", 1},  {second.get(), "B", 1},
               {second.get(), "B", 2}, {first.get(), "A", 2},
               {second.get(), "B", 3}, {first.get(), "A", 3}};
  for (const auto &turn : turns) {
    ASSERT_EQ(pelu_printer_select(turn.record), 1);
    ASSERT_EQ(print_label(turn.name, turn.label), 1)
        << turn.name << turn.label << ": " << pelu_error_message();
  }

  // The process's own record never saw a connection.
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  EXPECT_EQ(m_Socket, own_socket);
  EXPECT_EQ(nowConn, own_conn);

  // Close acts on the current record, so each record is selected before its connection is ended.
  for (pelu_printer *record : {first.get(), second.get()}) {
    ASSERT_EQ(pelu_printer_select(record), 1);
    Close();
  }
  ASSERT_EQ(pelu_printer_select(nullptr), 1);

  const struct {
    EmulatorProcess *emulator;
    const char *name;
    const char *other;
  } printers[] = {{&first_emulator, "A", "B"}, {&second_emulator, "B", "A"}};
  for (const auto &printer : printers) {
    SCOPED_TRACE(std::string("printer ") + printer.name);
    ASSERT_EQ(printer.emulator->wait_exit(), 0)
        << printer.emulator->standard_error();
    // Each emulator counts its own labels. B's are the second, third and fifth turns but must
    // arrive as reports 1, 2 and 3.
    for (int label = 1; label <= 3; ++label) {
      std::string report = printer.emulator->report(label);
      EXPECT_NE(report.find(label_text(printer.name, label)), std::string::npos)
          << report;
      EXPECT_EQ(report.find(std::string("printer ") + printer.other),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("\"warnings\": []"), std::string::npos) << report;
    }
    // A fourth label would mean that one was split or went to the wrong printer.
    EXPECT_FALSE(printer.emulator->label(4).has_value());
  }
}

TEST(PrinterRecords, HandedDescriptorsStayWithTheirRecord) {
  Pipe first_pipe, second_pipe;
  Record first = new_record(), second = new_record();
  ASSERT_TRUE(first && second);
  const struct {
    pelu_printer *record;
    Pipe *pipe;
  } setups[] = {{first.get(), &first_pipe}, {second.get(), &second_pipe}};
  for (const auto &setup : setups) {
    // Selecting comes first because the descriptor and the route are stored in the current record.
    ASSERT_EQ(pelu_printer_select(setup.record), 1);
    pelu_set_descriptor(setup.pipe->ends[1]);
    nowConn = PELU_CONN_FD;
  }
  const char *const words[] = {"one-", "two-", "three-", "four-"};
  // Even turns use the first record and odd turns the second, so turns 0 and 2 give "one-three-"
  // and turns 1 and 3 give "two-four-".
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_EQ(pelu_printer_select(turn % 2 ? second.get() : first.get()), 1);
    ASSERT_EQ(sendbuf(words[turn], strlen(words[turn])), 1);
  }
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  EXPECT_NE(nowConn, PELU_CONN_FD);
  EXPECT_EQ(first_pipe.drain(), "one-three-");
  EXPECT_EQ(second_pipe.drain(), "two-four-");
}

// Writer callback that appends to the string passed as context and reports the full count as
// taken.
long append_to(void *context, const void *bytes, size_t count) {
  static_cast<std::string *>(context)->append(static_cast<const char *>(bytes),
                                              count);
  return static_cast<long>(count);
}

TEST(PrinterRecords, WritersStayWithTheirRecord) {
  // Declared before the records, so the strings outlive the records that hold pointers to them.
  std::string first_bytes, second_bytes;
  Record first = new_record(), second = new_record();
  ASSERT_TRUE(first && second);
  const struct {
    pelu_printer *record;
    std::string *bytes;
  } setups[] = {{first.get(), &first_bytes}, {second.get(), &second_bytes}};
  for (const auto &setup : setups) {
    ASSERT_EQ(pelu_printer_select(setup.record), 1);
    ASSERT_EQ(pelu_set_writer(append_to, nullptr, setup.bytes), 1);
    nowConn = PELU_CONN_WRITER;
  }
  const char *const words[] = {"one-", "two-", "three-", "four-"};
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_EQ(pelu_printer_select(turn % 2 ? second.get() : first.get()), 1);
    ASSERT_EQ(sendbuf(words[turn], strlen(words[turn])), 1);
  }
  ASSERT_EQ(pelu_printer_select(nullptr), 1);
  EXPECT_NE(nowConn, PELU_CONN_WRITER);
  // The own record has no writer of its own.
  const int own_route = nowConn;
  nowConn = PELU_CONN_WRITER;
  // Cleared so that the code read after the send can only come from that send.
  pelu_clear_error();
  EXPECT_EQ(sendbuf("x", 1), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
  // The own record outlives this test, so its route is put back for whatever runs next in the
  // process.
  nowConn = own_route;
  // Compared after the refused send, so this also shows that "x" reached neither writer.
  EXPECT_EQ(first_bytes, "one-three-");
  EXPECT_EQ(second_bytes, "two-four-");
}

TEST(PrinterRecords, FreeingTheCurrentRecordBringsBackTheOwn) {
  EmulatorProcess own_emulator;
  ASSERT_EQ(Open("127.0.0.1", own_emulator.port()), 1);
  const int own_socket = m_Socket;
  {
    // Left current when the block ends, so its deleter frees the record in use, with no select
    // back to the own one.
    Record other = new_record();
    ASSERT_EQ(pelu_printer_select(other.get()), 1);
    // A new record starts from the defaults, although the own record has a TCP connection open at
    // this moment.
    EXPECT_EQ(m_Socket, -1);
    EXPECT_EQ(nowConn, PELU_CONN_USB);
    EXPECT_EQ(EP_in, 0x81);
    EXPECT_EQ(EP_out, 0x02);
  }
  EXPECT_EQ(m_Socket, own_socket);
  EXPECT_EQ(nowConn, PELU_CONN_TCP);
  // Printing without another Open shows that the own connection itself survived, not just its
  // saved values.
  ASSERT_EQ(print_label("own", 1), 1);
  Close();
  ASSERT_EQ(own_emulator.wait_exit(), 0);
  EXPECT_NE(own_emulator.report(1).find(label_text("own", 1)),
            std::string::npos);
}

TEST(PrinterRecords, AFreedRecordIsRefused) {
  // A raw pointer, because a Record would free it once more at the end of the test.
  pelu_printer *record = pelu_printer_new();
  ASSERT_NE(record, nullptr);
  pelu_printer_free(record);
  pelu_clear_error();
  EXPECT_EQ(pelu_printer_select(record), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_BAD_ARGUMENT);
  EXPECT_NE(std::string(pelu_error_message()).find("printer record"),
            std::string::npos);
  // The refused select left this same error code behind; without clearing it, the last check would
  // pass even if the second free reported nothing.
  pelu_clear_error();
  pelu_printer_free(record);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_BAD_ARGUMENT);
}

}  // namespace
