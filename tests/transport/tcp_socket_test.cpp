// The TCP socket as client and as server, with its diagnostic lines.
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

// The line Close prints when PeluDebug is set. With no socket held the descriptor is -1, and the
// line still appears, so a traced Open starts with it too.
std::string close_line(int descriptor) {
  return "\t[Close]Close socket " + std::to_string(descriptor) + "\n";
}

std::string open_line(int descriptor) {
  return "\t[Open]socket " + std::to_string(descriptor) + "\n";
}

class TransportOpen : public TransportTest,
                      public ::testing::WithParamInterface<const char *> {};

// A null or an empty host counts as the local machine, just like the two spelled-out forms. A
// successful Open also selects TCP by setting nowConn to 1.
TEST_P(TransportOpen, LocalNamesReachLoopback) {
  PrinterPeer printer;
  ASSERT_EQ(Open(GetParam(), printer.port()), 1);
  EXPECT_EQ(nowConn, 1);
  EXPECT_EQ(IsOpened(), 1);
  EXPECT_TRUE(printer.wait_accepted());
}

std::string host_case_name(const ::testing::TestParamInfo<const char *> &info) {
  // Names are picked by position, so they must keep the order and number of the values below; a
  // value added without a name would read past the array. The values can't serve as names
  // themselves, because test names allow no dots and may not be empty.
  static const char *const kNames[] = {"null", "empty", "localhost", "dotted"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, TransportOpen,
                         ::testing::Values(static_cast<const char *>(nullptr),
                                           "", "localhost", "127.0.0.1"),
                         host_case_name);

class TransportClient : public TransportTest {};

TEST_F(TransportClient, UnresolvableHostCreatesNoSocket) {
  PeluDebug = 1;
  StdoutCapture output;
  EXPECT_EQ(Open("bad..name", 9100), 0);
  // Only the Close line appears: the host is resolved before any socket is made, so there is no
  // socket line. The empty part between the two dots makes the name invalid.
  EXPECT_EQ(output.take(), close_line(-1));
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(nowConn, 0);
}

TEST_F(TransportClient, RefusedConnectLeavesNoSocket) {
  // Binding without listening keeps the port reserved, so no parallel test can start a server
  // there, while connections to it are refused.
  Fd not_listening = bound_socket(SOCK_STREAM, htonl(INADDR_LOOPBACK), false);
  PeluDebug = 1;
  StdoutCapture output;
  EXPECT_EQ(Open("127.0.0.1", local_port(not_listening.get())), 0);
  std::string lines = output.take();
  int created = -2;
  // The descriptor number can't be known in advance, so it is read from the output and the exact
  // text is rebuilt from it below. That second comparison is needed because sscanf lets any white
  // space match and ignores what follows the number. It also shows that the socket created is the
  // one closed again.
  ASSERT_EQ(std::sscanf(lines.c_str(),
                        "\t[Close]Close socket -1\n"
                        "\t[Open]socket %d\n",
                        &created),
            1)
      << lines;
  EXPECT_EQ(lines, close_line(-1) + open_line(created) + close_line(created));
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(nowConn, 0);
  EXPECT_EQ(IsOpened(), 0);

  // Nothing of the refused attempt is left to spoil the next connection.
  PeluDebug = 0;
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  EXPECT_EQ(DrawHorLine(10, 20, 100, 3), 1);
  Close();
  // The line's far corner is computed from the sizes: 10 + 100 = 110 and 20 + 3 = 23. Comparing
  // the whole stream would also show any bytes left over from the refused attempt.
  EXPECT_EQ(printer.wait_closed(), "Lo,10,20,110,23\r\n");
}

TEST_F(TransportClient, OpenClosesTheConnectionBefore) {
  PrinterPeer first;
  ASSERT_EQ(Open("127.0.0.1", first.port()), 1);
  ASSERT_TRUE(first.wait_accepted());
  PrinterPeer second;
  ASSERT_EQ(Open("127.0.0.1", second.port()), 1);
  first.wait_closed();
  EXPECT_TRUE(first.closed());
  EXPECT_EQ(sendcommand("^L"), 1);
  Close();
  EXPECT_EQ(second.wait_closed(), "^L\r\n");
  // The command went to the second printer alone; nothing reached the first before its connection
  // ended.
  EXPECT_EQ(first.received(), "");
}

TEST_F(TransportClient, FailedOpenStillClosesTheConnectionBefore) {
  PrinterPeer first;
  ASSERT_EQ(Open("127.0.0.1", first.port()), 1);
  Fd not_listening = bound_socket(SOCK_STREAM, htonl(INADDR_LOOPBACK), false);
  EXPECT_EQ(Open("127.0.0.1", local_port(not_listening.get())), 0);
  first.wait_closed();
  EXPECT_TRUE(first.closed());
  EXPECT_EQ(m_Socket, -1);
  // The old connection set nowConn to 1. Closing it set 0, and the failed Open does not set it
  // again.
  EXPECT_EQ(nowConn, 0);
}

TEST_F(TransportClient, PortKeepsItsLow16Bits) {
  PrinterPeer printer;
  // Three times 65536 is added, so a port of 40000 is passed as 236608, and its low 16 bits are
  // 40000 again.
  ASSERT_EQ(Open("127.0.0.1", printer.port() + 3 * 0x10000), 1);
  EXPECT_TRUE(printer.wait_accepted());
}

TEST_F(TransportClient, CloseWithoutSocketChangesNothing) {
  nowConn = 1;
  PeluDebug = 1;
  StdoutCapture output;
  Close();
  EXPECT_EQ(output.take(), close_line(-1));
  // nowConn goes back to 0 only when Close really had a socket to close. Here it keeps its value,
  // although the debug line is printed.
  EXPECT_EQ(nowConn, 1);
}

TEST_F(TransportClient, CloseEndsConnectionAndSelectsUsb) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  // The number is saved because m_Socket is -1 by the time the expected line is built.
  int connected = m_Socket;
  PeluDebug = 1;
  StdoutCapture output;
  // De_WgSocket has the full effect of Close: it prints the line, ends the connection, and resets
  // both m_Socket and nowConn.
  De_WgSocket();
  EXPECT_EQ(output.take(), close_line(connected));
  printer.wait_closed();
  EXPECT_TRUE(printer.closed());
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(IsOpened(), 0);
  EXPECT_EQ(nowConn, 0);
}

TEST_F(TransportClient, WgSocketForgetsWithoutClosing) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  // WgSocket only overwrites m_Socket with -1, so the descriptor needs an owner first. Without one
  // it would leak and the connection would stay open.
  Fd forgotten(m_Socket);
  WgSocket();
  EXPECT_EQ(m_Socket, -1);
  EXPECT_EQ(nowConn, 1);
  ASSERT_EQ(send(forgotten.get(), "still", 5, 0), 5);
  EXPECT_TRUE(printer.wait_for_bytes(5));
  nowConn = 0;
}

TEST_F(TransportClient, WriteSendsEverythingThenPrintsEnd) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  PeluDebug = 1;
  StdoutCapture output;
  std::string block(1 << 20, 'w');
  EXPECT_EQ(Write(block.data(), static_cast<long>(block.size())), 1);
  // One End line is printed for the whole call, even if a block of 1 MiB takes several sends.
  EXPECT_EQ(output.take(), "\t[Write]End\n");
  Close();
  EXPECT_EQ(printer.wait_closed(), block);
}

TEST_F(TransportClient, WriteOfNothingSucceedsQuietly) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  PeluDebug = 1;
  StdoutCapture output;
  EXPECT_EQ(Write("abc", 0), 1);
  // A negative length is treated like zero: success, nothing sent and no End line.
  EXPECT_EQ(Write("abc", -5), 1);
  EXPECT_EQ(output.take(), "");
  Close();
  EXPECT_EQ(printer.wait_closed(), "");
}

TEST_F(TransportClient, OperationsWithoutSocket) {
  PeluDebug = 1;
  StdoutCapture output;
  long accepted = 42;
  EXPECT_EQ(Write("abc", 3), 0);
  EXPECT_EQ(SetNoDelay(), 0);
  EXPECT_EQ(Accept(&accepted), 0);
  // Accept overwrites the caller's value even when it fails for lack of a socket, so the 42 does
  // not survive.
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(WaitInputData(0), 0);
  // Of the four calls only WaitInputData prints a line; the others fail silently even with
  // debugging on.
  EXPECT_EQ(output.take(), "\t[WaitInputData] Socket Not Open Yet!\n");
}

TEST_F(TransportClient, SetNoDelaySwitchesNagleOff) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  EXPECT_EQ(SetNoDelay(), 1);
  int value = 0;
  socklen_t length = sizeof value;
  ASSERT_EQ(getsockopt(m_Socket, IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
  // Any value other than zero means that the option is on, so the test does not insist on 1.
  EXPECT_NE(value, 0);
}

TEST_F(TransportClient, SetNoDelayOnNonSocketFails) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd write_end(ends[1]);
  // The library takes over the read end and closes it in TearDown, so only the write end gets an
  // Fd. Setting a TCP option on a pipe fails.
  SetSocket(ends[0]);
  EXPECT_EQ(SetNoDelay(), 0);
}

class TransportWait : public TransportTest {};

TEST_F(TransportWait, ZeroSecondsPollsAtOnce) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitInputData(0), 0);
  EXPECT_LT(seconds_since(start), 0.5);
  PeluDebug = 1;
  ASSERT_TRUE(printer.reply("ready"));
  StdoutCapture output;
  // The five seconds are only an upper limit; the call returns as soon as the reply is there.
  EXPECT_EQ(WaitInputData(5), 1);
  EXPECT_EQ(output.take(), "\t[WaitInputData] Finish:1\n");
}

TEST_F(TransportWait, NegativeTimeOutFailsAtOnce) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  // The result is the same 0 as for a wait that ran out, so the caller can't tell the two apart.
  EXPECT_EQ(WaitInputData(-1), 0);
}

// A descriptor beyond what a select set can hold is watched all the same.
TEST_F(TransportWait, HighDescriptorNumber) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // A select set holds descriptors below FD_SETSIZE, which is 1024 on Linux, so 1500 lies well
  // outside it.
  constexpr int kHigh = 1500;
  if (limit.rlim_cur <= kHigh) {
    if (limit.rlim_max <= kHigh) GTEST_SKIP() << "descriptor limit too low";
    // The limit is one more than the highest number allowed, so descriptor 1500 needs 1501. The
    // soft limit can be raised only up to the hard one, hence the skip above.
    limit.rlim_cur = kHigh + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  int connected = m_Socket;
  int high = dup2(connected, kHigh);
  ASSERT_EQ(high, kHigh);
  // The order matters. The library must forget the low number before it is closed here, or
  // SetSocket would close that number a second time. The connection itself lives on through the
  // duplicate.
  WgSocket();
  close(connected);
  SetSocket(high);
  EXPECT_EQ(WaitInputData(0), 0);
  ASSERT_TRUE(printer.reply("x"));
  EXPECT_EQ(WaitInputData(5), 1);
}

class TransportServer : public TransportTest {};

// The server's path from start to end: Listen holds the listening socket in m_Socket, Accept hands
// out the new descriptor without replacing it, and SetSocket closes the listener and takes the
// accepted connection. After that, sending and receiving work as they do for a client.
TEST_F(TransportServer, ListenAcceptSetSocket) {
  ASSERT_EQ(Listen(0), 1);
  int listening = m_Socket;
  int port = local_port(listening);
  // Set to 1 so that the 0 checked further down can only come from the Close inside SetSocket.
  nowConn = 1;

  Fd client(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // The kernel completes the connection from the listen queue before Accept is called, so one
  // thread can play both sides.
  ASSERT_EQ(connect(client.get(), reinterpret_cast<sockaddr *>(&address),
                    sizeof address),
            0);
  long accepted = -7;
  EXPECT_EQ(Accept(&accepted), 1);
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(m_Socket, listening);

  SetSocket(static_cast<int>(accepted));
  EXPECT_EQ(m_Socket, accepted);
  EXPECT_EQ(nowConn, 0);  // the listening socket's Close selected USB
  Fd late(socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_NE(connect(late.get(), reinterpret_cast<sockaddr *>(&address),
                    sizeof address),
            0)
      << "listening socket still open";

  EXPECT_EQ(Write("hello", 5), 1);
  char greeting[6] = {};
  EXPECT_EQ(recv(client.get(), greeting, 5, MSG_WAITALL), 5);
  EXPECT_STREQ(greeting, "hello");

  // SetSocket does not select TCP, so the test must do it before sendcommand and RcvBuf will use
  // the socket.
  nowConn = 1;
  EXPECT_EQ(sendcommand("^L"), 1);
  ASSERT_EQ(send(client.get(), "ok", 2, 0), 2);
  client.reset();
  char reply[8] = {};
  EXPECT_EQ(RcvBuf(reply, sizeof reply), 2);
  EXPECT_STREQ(reply, "ok");
}

TEST_F(TransportServer, AcceptStoresMinusOneWhenAcceptFails) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd write_end(ends[1]);
  SetSocket(ends[0]);  // not a socket: accept fails at once
  long accepted = 3;
  // Accept returns 1 because a socket was held, not because a client was accepted. Callers have to
  // check the stored value, where -1 marks the failure.
  EXPECT_EQ(Accept(&accepted), 1);
  EXPECT_EQ(accepted, -1);
}

TEST_F(TransportServer, ListenOnTakenPortFails) {
  // The port is held by a listening socket on all addresses, so the library can't listen there as
  // well.
  Fd taken = bound_socket(SOCK_STREAM, htonl(INADDR_ANY), true);
  EXPECT_EQ(Listen(local_port(taken.get())), 0);
  EXPECT_EQ(m_Socket, -1);
}

TEST_F(TransportServer, ListenPortKeepsItsLow16Bits) {
  int port = 0;
  ASSERT_TRUE(bind_at_a_free_port(SOCK_STREAM, [&](int free) {
    // The lambda may run several times; port ends up holding the last number tried, which is the
    // one that succeeded.
    port = free;
    return Listen(free + 0x10000) == 1;
  }));
  EXPECT_EQ(local_port(m_Socket), port);
}

TEST_F(TransportServer, ListenClosesTheConnectionBefore) {
  PrinterPeer printer;
  ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
  ASSERT_EQ(Listen(0), 1);
  printer.wait_closed();
  EXPECT_TRUE(printer.closed());
  // Listening does not select TCP: closing the old connection set nowConn to 0, and Listen leaves
  // it there.
  EXPECT_EQ(nowConn, 0);
}

}  // namespace
}  // namespace pelu::test
