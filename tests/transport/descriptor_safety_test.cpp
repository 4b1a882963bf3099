// No closer touches a descriptor that the library did not open, and a send
// to a printer that has gone away fails instead of killing the process.
#include <fcntl.h>
#include <netdb.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

[[noreturn]] void close_everything_before_any_open() {
  int ends[2];
  if (pipe(ends) != 0) std::_Exit(2);
  dup2(ends[0], 0);
  Close();
  UDP_Close();
  closeport();
  De_WgSocket();
  bool still_open = fcntl(0, F_GETFD) != -1;
  bool nothing_held = m_Socket == -1 && m_Socket_UDP == -1 && fd_halvo == -1;
  std::_Exit(still_open && nothing_held ? 0 : 1);
}

[[noreturn]] void send_to_printer_that_hung_up() {
  signal(SIGPIPE, SIG_DFL);
  PrinterPeer::Behaviour hang_up;
  hang_up.close_after = 1;
  PrinterPeer printer(hang_up);
  WgSocket();
  if (Open("127.0.0.1", printer.port()) != 1) std::_Exit(2);
  sendbuf("x", 1);
  printer.wait_closed();
  // The first send after the hang-up may still be taken; the reset it draws
  // makes a later one fail.
  std::string block(64 * 1024, 'b');
  int result = 1;
  for (int attempt = 0; attempt < 100 && result == 1; ++attempt) {
    result = sendbuf(block.data(), block.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::_Exit(result == -1 && Write("y", 1) == 0 ? 0 : 3);
}

// With no descriptor left, Open reports the socket it could not make.
[[noreturn]] void open_without_descriptors() {
  int ends[2];
  if (pipe(ends) != 0) std::_Exit(2);
  fflush(stdout);
  dup2(ends[1], STDOUT_FILENO);
  gethostbyname("127.0.0.1");  // the resolver's set-up needs descriptors
  rlimit few{64, 64};
  setrlimit(RLIMIT_NOFILE, &few);
  while (open("/dev/null", O_RDONLY) != -1) {
  }
  WgSocket();
  PeluDebug = 1;
  int opened = Open("127.0.0.1", 9);
  fflush(stdout);
  close(STDOUT_FILENO);
  char lines[128] = {};
  ssize_t length = read(ends[0], lines, sizeof lines - 1);
  bool as_expected =
      opened == 0 && m_Socket == -1 && length > 0 &&
      std::string(lines) == "\t[Close]Close socket -1\n\t[Open]socket -1\n";
  std::_Exit(as_expected ? 0 : 1);
}

// Each case runs in a freshly started copy of this program, so the library
// state is the one at load.
class TransportFreshProcess : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TransportFreshProcess, ClosersLeaveDescriptorZeroAlone) {
  EXPECT_EXIT(close_everything_before_any_open(), ::testing::ExitedWithCode(0),
              "");
}

TEST_F(TransportFreshProcess, OpenWithoutDescriptorsReportsMinusOne) {
  EXPECT_EXIT(open_without_descriptors(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TransportFreshProcess, SendToPrinterThatHungUpFailsWithoutSignal) {
  EXPECT_EXIT(send_to_printer_that_hung_up(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelu::test
