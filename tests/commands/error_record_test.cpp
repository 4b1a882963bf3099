// Why a call failed: every refusal and failure of the builders, the text
// routines, the byte transport, the TCP socket and the side ports records a
// code and a sentence; a successful call leaves the record alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"
#include "row_name.h"

namespace pelu::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A loopback socket of the test's own at an ephemeral port: bound only (a
// connect is refused) or listening (the port is taken).
struct LoopbackPort {
  // The port in `address` stays 0 from its initialisation, which makes the kernel choose a free
  // one. A fixed number could collide with another program or with a test running in parallel.
  explicit LoopbackPort(int type, bool listening) {
    socket_.reset(socket(AF_INET, type, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(socket_.get(), reinterpret_cast<sockaddr *>(&address), length);
    // A TCP port that is bound but not listening refuses connections, which the refused case
    // needs. A datagram port is taken by bind alone, so that case passes false.
    if (listening) listen(socket_.get(), 1);
    // Has to follow bind: only then does the socket have its port, which is read back into
    // `address`.
    getsockname(socket_.get(), reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
  }
  // Held for as long as the object lives, so no other process can take the port during the call
  // under test.
  Fd socket_;
  // In host byte order, as Open, Listen and UDP_SetReceive are given it.
  int port = 0;
};

std::string portText(int port) {
  return std::to_string(port);
}

// A failing call with the result, the code and the start of the message it must leave. The message
// start is filled in by the call itself, since some messages contain a port that is known only at
// run time.
struct ErrorCase {
  const char *name;
  // Makes the failing call; returns its result and fills `message_start`
  // with what the message begins with.
  std::function<int(std::string &message_start)> call;
  // -1 for the builders, sendbuf and the device file calls, 0 for the socket and datagram calls.
  int failed_result;
  int code;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ErrorCase &row, std::ostream *out) {
  *out << row.name;
}

// 300 characters pass the limit of 299 on their own, whatever fields stand before them.
const std::string kLongText(300, 'x');

// Every row sets `m` before its failing call and returns that call's result. Rows that change
// nowConn or open a connection keep the result in a variable, undo the change and then return it.
const ErrorCase kErrorCases[] = {
    {"LineBreakInAField",
     [](std::string &m) {
       m = "text field holds a line break";
       return InternalFont_TextOut_S("1", 1, 2, "two\nlines");
     },
     -1, PELU_ERR_LINE_BREAK},
    {"CommandLineTooLong",
     [](std::string &m) {
       m = "command line longer than 299 characters";
       return Bar_S("1", 1, 2, kLongText.c_str());
     },
     -1, PELU_ERR_LINE_TOO_LONG},
    {"SetupLineTooLong",
     [](std::string &m) {
       // The limit counts "^Q" but not the final CR. This line, "^Q123456789,123456789", has
       // 2+9+1+9=21 characters.
       m = "command line longer than 11 characters";
       return setup(123456789, 10, 3, 0, 123456789, 0);
     },
     -1, PELU_ERR_LINE_TOO_LONG},
    {"NumberTooLong",
     [](std::string &m) {
       // The sign counts: nine digits and a minus make ten characters.
       m = "number longer than 9 characters: -123456789";
       return DrawHorLine(-123456789, 0, 1, 1);
     },
     -1, PELU_ERR_NUMBER_TOO_LONG},
    {"IntToStrOfANumberTooLong",
     [](std::string &m) {
       m = "number longer than 9 characters: 1234567890";
       // IntToStr returns a string, so its failure shows as an empty one; that is turned into -1
       // to fit the table.
       return IntToStr(1234567890)[0] == '\0' ? -1 : 1;
     },
     -1, PELU_ERR_NUMBER_TOO_LONG},
    {"NullTextField",
     [](std::string &m) {
       m = "text field is a null pointer";
       return InternalFont_TextOut_S("1", 1, 2, nullptr);
     },
     -1, PELU_ERR_BAD_ARGUMENT},
    {"NegativeQrCodeLength",
     [](std::string &m) {
       m = "QR code data length is negative: -1";
       // The data pointer is valid, so only the count can be the cause.
       return Bar_QRcode_S(1, 2, -1, "x");
     },
     -1, PELU_ERR_BAD_ARGUMENT},
    {"LineEndBeyondInt",
     [](std::string &m) {
       // The end is INT_MAX+1=2147483648 across and 0+1=1 down. The message shows the true sum,
       // not a wrapped one, and the range is reported ahead of the ten-character number.
       m = "line end (2147483648, 1) is outside the int range";
       return DrawHorLine(INT_MAX, 0, 1, 1);
     },
     -1, PELU_ERR_BAD_ARGUMENT},
    {"NegativeGraphicWidth",
     [](std::string &m) {
       m = "graphic size is negative: width -8, rows 1";
       // One real byte of data keeps the null-pointer check out of this case.
       const unsigned char row = 0;
       return Qprint(0, 0, &row, -8, 1);
     },
     -1, PELU_ERR_BAD_ARGUMENT},
    {"NullGraphicData",
     [](std::string &m) {
       m = "graphic data is a null pointer";
       // One row is asked for, so data is needed. With zero rows Qprint accepts a null pointer, as
       // graphic_upload_test.cpp shows.
       return elprint(0, 0, nullptr, 8, 1);
     },
     -1, PELU_ERR_BAD_ARGUMENT},
    {"NowConnSelectsNoTransport",
     [](std::string &m) {
       m = "no printer connection: nowConn is 7, which selects no transport";
       // nowConn is a global of the library, so it is put back to 0 before the row returns.
       nowConn = 7;
       const int result = sendbuf("A", 1);
       nowConn = 0;
       return result;
     },
     -1, PELU_ERR_NOT_CONNECTED},
    {"NoSocketForTheBuilder",
     [](std::string &m) {
       m = "no printer connection: the TCP socket is not open";
       // Value 1 selects the TCP socket, which no one has opened here.
       nowConn = 1;
       const int result = sendcommand("^L");
       nowConn = 0;
       return result;
     },
     -1, PELU_ERR_NOT_CONNECTED},
    {"PrinterClosedTheConnection",
     [](std::string &m) {
       m = "the printer closed the connection";
       PrinterPeer::Behaviour closing;
       closing.close_after = 1;
       PrinterPeer printer(closing);
       // Returns something other than the expected -1, so a failed connection cannot pass for the
       // failure under test. The wait cases return 1 for the same reason, as they expect 0.
       if (Open("127.0.0.1", printer.port()) != 1) return 0;
       sendbuf("x", 1);
       printer.wait_closed();
       // The first sends may still be taken before the reset arrives.
       const std::string block(4096, 'x');
       int result = 1;
       // Stops at the first send that does not return 1. The limit of 100 blocks, 409600 bytes in
       // all, keeps the test from looping forever if no send ever fails.
       for (int i = 0; i < 100 && result == 1; ++i) {
         result = sendbuf(block.data(), block.size());
       }
       Close();
       return result;
     },
     -1, PELU_ERR_CLOSED},
    {"ConnectionRefused",
     [](std::string &m) {
       const LoopbackPort unused(SOCK_STREAM, false);
       // The message names the numeric address although "localhost" was passed, so it describes
       // the address that was tried.
       m = "cannot connect to 127.0.0.1:" + portText(unused.port) +
           ": Connection refused";
       return Open("localhost", unused.port);
     },
     0, PELU_ERR_CONNECT},
    {"HostNotFound",
     [](std::string &m) {
       // The name appears as it was given, since no address was found for it. The message start
       // ends before the resolver's reason, whose wording differs between systems.
       m = "cannot connect to bad..name:9100: ";
       return Open("bad..name", 9100);
     },
     0, PELU_ERR_CONNECT},
    {"ListenPortTaken",
     [](std::string &m) {
       const LoopbackPort taken(SOCK_STREAM, true);
       m = "cannot listen on TCP port " + portText(taken.port) +
           ": Address already in use";
       return Listen(taken.port);
     },
     0, PELU_ERR_CONNECT},
    {"AcceptWithoutSocket",
     [](std::string &m) {
       m = "no printer connection: the TCP socket is not open";
       long descriptor = 0;
       return Accept(&descriptor);
     },
     0, PELU_ERR_NOT_CONNECTED},
    {"ReadWithoutSocket",
     [](std::string &m) {
       m = "no printer connection: the TCP socket is not open";
       char buffer[8];
       return Read(buffer, sizeof buffer, 0);
     },
     0, PELU_ERR_NOT_CONNECTED},
    {"NoDelayWithoutSocket",
     [](std::string &m) {
       m = "no printer connection: the TCP socket is not open";
       return SetNoDelay();
     },
     0, PELU_ERR_NOT_CONNECTED},
    {"NothingToWaitFor",
     [](std::string &m) {
       m = "no data from the printer within 0 seconds";
       PrinterPeer printer;
       if (Open("127.0.0.1", printer.port()) != 1) return 1;
       // The connection is open, so the expired wait is the only reason left for the 0.
       const int result = WaitInputData(0);
       Close();
       return result;
     },
     0, PELU_ERR_TIMEOUT},
    {"NegativeWait",
     [](std::string &m) {
       m = "wait time is negative: -1 seconds";
       PrinterPeer printer;
       if (Open("127.0.0.1", printer.port()) != 1) return 1;
       // Made on an open connection, so that the negative time is refused and not the absence of a
       // socket.
       const int result = WaitInputData(-1);
       Close();
       return result;
     },
     0, PELU_ERR_BAD_ARGUMENT},
    {"DatagramPortTaken",
     [](std::string &m) {
       // A bound datagram socket is enough to occupy the port; the two protocols have separate
       // port spaces, so the type must be SOCK_DGRAM.
       const LoopbackPort taken(SOCK_DGRAM, false);
       m = "cannot receive datagrams on port " + portText(taken.port) +
           ": Address already in use";
       return UDP_SetReceive(taken.port);
     },
     0, PELU_ERR_SYSTEM},
    {"MissingDeviceFile",
     [](std::string &m) {
       m = "cannot open device file '/nonexistent/lp0': No such file or "
           "directory";
       return OpenDriver("/nonexistent/lp0");
     },
     -1, PELU_ERR_SYSTEM},
    {"ClosePortWithoutDevice",
     [](std::string &m) {
       m = "no device file is open";
       return closeport();
     },
     -1, PELU_ERR_NOT_CONNECTED},
};

class ErrorRecord : public ::testing::TestWithParam<ErrorCase> {
 protected:
  // Successful calls do not reset the record, so a failure left by an earlier test could otherwise
  // satisfy this one.
  void SetUp() override { pelu_clear_error(); }
  // Clearing comes last, so that anything Close records is removed as well.
  void TearDown() override {
    Close();
    nowConn = 0;
    pelu_clear_error();
  }
};

// The record is read directly after the call, before another library call could replace it. Only
// the start of the message is compared, which leaves room for reasons worded by the system.
TEST_P(ErrorRecord, NamesTheFailure) {
  std::string message_start;
  const int result = GetParam().call(message_start);
  EXPECT_EQ(result, GetParam().failed_result);
  EXPECT_EQ(pelu_last_error(), GetParam().code);
  EXPECT_THAT(pelu_error_message(), StartsWith(message_start));
}

INSTANTIATE_TEST_SUITE_P(, ErrorRecord, ::testing::ValuesIn(kErrorCases),
                         pelu::test::row_name);

// Follows one record through its life: empty, set by a refused line, unchanged by a successful
// one, empty again after the clear.
TEST(ErrorRecordLife, SuccessKeepsTheLastFailureUntilCleared) {
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NONE);
  EXPECT_STREQ(pelu_error_message(), "");
  // A CR counts as a line break just as "\n" does. The field is refused although no channel exists
  // yet, so the check does not depend on a connection.
  ASSERT_EQ(Bar_S("1", 1, 2, "a\rb"), -1);
  RecordChannel channel;
  ASSERT_EQ(Bar_S("1", 1, 2, "ab"), 1);
  // Still the failure of the first Bar_S: callers must look at a call's result before they ask for
  // the error.
  EXPECT_EQ(pelu_last_error(), PELU_ERR_LINE_BREAK);
  EXPECT_EQ(PELU_ERR_KIND(pelu_last_error()), 1);
  pelu_clear_error();
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NONE);
  EXPECT_STREQ(pelu_error_message(), "");
}

}  // namespace
}  // namespace pelu::test
