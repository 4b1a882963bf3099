// The descriptor route: whole writes on every kind of descriptor, the bytes
// the TCP route carries for the same calls, broken pipes without SIGPIPE,
// and the reply wait.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pelu.h"
#include "printer_peer.h"

namespace pelu::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One label's worth of builder calls, raw data with NUL and high bytes.
void send_label() {
  setup(76, 10, 4, 0, 24, 0);
  InternalFont_TextOut("3", 10, 20, 1, 1, 0, "0", "Hello, route");
  Bar("E", 10, 80, 2, 4, 60, 0, 1, "PELU-0001");
  Bar_QRcode_S(300, 20, 4, std::string("A\0\xff", 3).c_str());
  DrawHorLine(0, 200, 400, 3);
  unsigned char rows[4 * 16];
  // The product is cut to one byte, so i = 3 stores 111 and i = 7 stores 259 - 256 = 3. As 37 is
  // odd, the 64 bytes all differ, and a swapped or lost byte shows in the comparison.
  for (size_t i = 0; i < sizeof rows; ++i) rows[i] = static_cast<char>(i * 37);
  Qprint(50, 220, rows, 4, 16);
  sendcommand("E");
}

// Gives the reference stream: the same calls are run over a loopback connection and what the peer
// received is returned. The connection is closed before the peer is asked for its bytes, so the
// result covers all that the calls sent.
std::string tcp_bytes_of(const std::function<void()> &calls) {
  PrinterPeer printer;
  WgSocket();
  EXPECT_EQ(Open("127.0.0.1", printer.port()), 1);
  calls();
  Close();
  return printer.wait_closed();
}

// A private directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, which is why the pattern is a mutable
    // string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "fdroute-XXXXXX");
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// Reads a descriptor on a thread until end of file, so that small kernel
// buffers (a terminal's, a pipe's) never stop the writer.
class Drain {
 public:
  // The descriptor is borrowed, not owned. It has to stay open until the thread is joined, so
  // callers declare its Fd before the Drain.
  explicit Drain(int descriptor)
      : descriptor_(descriptor), thread_([this] { run(); }) {}
  ~Drain() {
    // Covers a case that leaves without calling finish(). The join still waits for end of file, so
    // the write end must be closed by then.
    if (thread_.joinable()) thread_.join();
  }
  std::string finish() {
    // The join orders the thread's last append before this read, so bytes_ needs no lock. Call it
    // once, because a second join on the same thread throws.
    thread_.join();
    return bytes_;
  }

 private:
  void run() {
    char chunk[4096];
    for (;;) {
      ssize_t count = read(descriptor_, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      // Zero is the end of file; any error other than EINTR also ends the drain, and that is how
      // the EIO from a terminal master is taken.
      if (count <= 0) return;
      bytes_.append(chunk, static_cast<size_t>(count));
    }
  }
  // Members are initialised in this order, so the thread has to stay last: run() uses both the
  // descriptor and bytes_ as soon as it starts.
  int descriptor_;
  std::string bytes_;
  std::thread thread_;
};

class FdRoute : public ::testing::Test {
 protected:
  // The descriptor and nowConn are global to the process, so they are put back here even when an
  // ASSERT has left the test early.
  void TearDown() override {
    pelu_set_descriptor(-1);
    nowConn = PELU_CONN_USB;
  }
  // Sends through the route on `descriptor`, then forgets it.
  static void send_through(int descriptor, const std::function<void()> &calls) {
    // Static, so that lambdas without captures can call it. The selector goes back to USB before
    // the descriptor is dropped.
    pelu_set_descriptor(descriptor);
    nowConn = PELU_CONN_FD;
    calls();
    nowConn = PELU_CONN_USB;
    pelu_set_descriptor(-1);
  }
  TempDir temp_;
};

// Each kind of descriptor: the library end, what a reader saw, closed by
// the case itself.
struct Kind {
  const char *name;
  // `send` is handed the write end and must be done with it on return. `dir` matters only to the
  // kinds that need a name in the file system.
  std::string (*carry)(const fs::path &dir,
                       const std::function<void(int)> &send);
};

std::string through_pipe(const fs::path &,
                         const std::function<void(int)> &send) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  Fd reader(ends[0]);
  Drain drain(reader.get());
  {
    // The inner scope closes the only write end before finish(); with it still open the drain
    // would never see end of file and the join would hang.
    Fd writer(ends[1]);
    send(writer.get());
  }
  return drain.finish();
}

std::string through_fifo(const fs::path &dir,
                         const std::function<void(int)> &send) {
  fs::path fifo = dir / "printer.fifo";
  EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The order matters on a single thread. A non-blocking open for reading succeeds with no writer,
  // while a non-blocking open for writing fails with ENXIO unless a reader exists. Blocking opens
  // would wait for each other for ever.
  Fd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  Fd writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  // The reader blocks again so that the drain waits for data.
  fcntl(reader.get(), F_SETFL, 0);
  Drain drain(reader.get());
  send(writer.get());
  writer.reset();
  return drain.finish();
}

std::string through_file(const fs::path &dir,
                         const std::function<void(int)> &send) {
  fs::path file = dir / "stream.prn";
  {
    // A regular file takes the bytes without a reader, so no drain is needed; the file is read
    // back once the writer is closed.
    Fd writer(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    send(writer.get());
  }
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string through_terminal(const fs::path &,
                             const std::function<void(int)> &send) {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Fd master_end(master);
  Fd slave_end(slave);
  // Raw mode has to be set before the first byte. By default a terminal rewrites output, sending
  // "\n" as "\r\n", and the bytes would then differ from those of the TCP route.
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  Drain drain(master_end.get());
  send(slave_end.get());
  // Once the slave side closes, the master reads EIO: the drain's end.
  slave_end.reset();
  return drain.finish();
}

const Kind kKinds[] = {{"pipe", through_pipe},
                       {"fifo", through_fifo},
                       {"regular_file", through_file},
                       {"terminal", through_terminal}};

TEST_F(FdRoute, EveryKindCarriesTheTcpBytes) {
  std::string expected = tcp_bytes_of(send_label);
  // Guards the comparison below: if both routes carried nothing, the strings would be equal and
  // the test would prove nothing.
  ASSERT_GT(expected.size(), 100u);
  for (const Kind &kind : kKinds) {
    std::string carried = kind.carry(temp_.path(), [](int descriptor) {
      send_through(descriptor, send_label);
    });
    EXPECT_EQ(carried, expected) << kind.name;
  }
}

TEST_F(FdRoute, LargeBlockGoesOutWholeOnNonBlockingPipe) {
  // 3 MiB is many times what a pipe holds by default, so the writer is bound to find it full and
  // has to wait and go on from a partial write.
  std::string block(3 << 20, '\0');
  // The period 251 shares no factor with the usual block sizes: 4096 % 251 is 80, so a lost or
  // repeated 4096-byte chunk shifts the pattern and is noticed.
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(i % 251);
  std::string carried = through_pipe({}, [&](int descriptor) {
    fcntl(descriptor, F_SETFL, O_NONBLOCK);
    send_through(descriptor,
                 [&] { EXPECT_EQ(sendbuf(block.data(), block.size()), 1); });
  });
  EXPECT_EQ(carried, block);
}

TEST_F(FdRoute, ClosedPipeFailsWithoutSignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With the only read end gone, every write to the pipe fails with EPIPE and raises SIGPIPE in
  // the writing thread unless that is held back.
  close(ends[0]);
  Fd writer(ends[1]);
  // Default disposition: a SIGPIPE reaching the process would end the test.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction previous {};
  sigaction(SIGPIPE, &default_action, &previous);
  send_through(writer.get(), [] {
    EXPECT_EQ(sendbuf("abc", 3), -1);
    EXPECT_EQ(pelu_last_error(), PELU_ERR_CLOSED);
    EXPECT_STREQ(pelu_error_message(), "the printer closed the connection");
    EXPECT_EQ(sendcommand("^L"), -1);
  });
  // A library that merely blocked SIGPIPE during its write would leave the signal pending here, to
  // strike once unblocked. It has to be gone altogether.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(FdRoute, WithoutDescriptorNothingIsSent) {
  nowConn = PELU_CONN_FD;
  EXPECT_EQ(sendbuf("abc", 3), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
  EXPECT_EQ(sendcommand("^L"), -1);
  char reply[8];
  // Clears the reason left by the failed sends, so that the check after RcvBuf proves that RcvBuf
  // set it itself.
  pelu_clear_error();
  EXPECT_EQ(RcvBuf(reply, sizeof reply), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_NOT_CONNECTED);
}

TEST_F(FdRoute, DeviceFileOfOpenDriverIsTheDefault) {
  fs::path fifo = temp_.path() / "lp0";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader comes first, so that opening the FIFO for writing neither waits for one nor fails
  // for lack of one.
  Fd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_GE(OpenDriver(fifo.c_str()), 0);
  nowConn = PELU_CONN_FD;
  EXPECT_EQ(sendcommand("^L"), 1);
  char got[8] = {};
  // The four bytes are "^L" and the line end that sendcommand adds. They are already in the FIFO
  // when it returns, so the non-blocking read finds them.
  EXPECT_EQ(read(reader.get(), got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "^L\r\n");
  // A handed descriptor wins over the device file.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd pipe_reader(ends[0]), pipe_writer(ends[1]);
  pelu_set_descriptor(pipe_writer.get());
  EXPECT_EQ(sendcommand("E"), 1);
  EXPECT_EQ(read(pipe_reader.get(), got, sizeof got), 3);
  pelu_set_descriptor(-1);
  // The handed descriptor was withdrawn just before, so closing the device file leaves the route
  // with neither, and the next send must fail.
  EXPECT_EQ(closeport(), 0);
  EXPECT_EQ(sendcommand("^L"), -1);
}

TEST_F(FdRoute, TcpAndUsbSelectorsIgnoreTheDescriptor) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd reader(ends[0]), writer(ends[1]);
  // An empty pipe whose writer is still open then gives EAGAIN at once, where a blocking read
  // would hang the test.
  fcntl(reader.get(), F_SETFL, O_NONBLOCK);
  pelu_set_descriptor(writer.get());
  std::string tcp = tcp_bytes_of([] { sendcommand("^L"); });
  EXPECT_EQ(tcp, "^L\r\n");
  char got[8];
  EXPECT_EQ(read(reader.get(), got, sizeof got), -1);
  EXPECT_EQ(errno, EAGAIN);
}

double seconds_of(const std::function<void()> &calls) {
  auto start = std::chrono::steady_clock::now();
  calls();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

class FdReply : public FdRoute {
 protected:
  // The roles are reversed here: the library holds the read end and the test writes as the
  // printer. Both ends belong to the fixture and close after TearDown has withdrawn the
  // descriptor.
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    printer_end_.reset(ends[1]);
    library_end_.reset(ends[0]);
    pelu_set_descriptor(library_end_.get());
    nowConn = PELU_CONN_FD;
  }
  void reply(const std::string &bytes) {
    ASSERT_EQ(write(printer_end_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  Fd printer_end_;
  Fd library_end_;
};

TEST_F(FdReply, ReplyInPartsIsGathered) {
  std::thread printer([this] {
    reply("READY,");
    // The pause must stay shorter than the quiet time that ends a reply, or RcvBuf would return
    // only the first 6 of the 13 bytes.
    std::this_thread::sleep_for(30ms);
    reply("3,0,0\r\n");
  });
  char buffer[64] = {};
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 13);
  printer.join();
  EXPECT_EQ(std::string(buffer, 13), "READY,3,0,0\r\n");
}

TEST_F(FdReply, ReplyStopsAtFullBufferAndEndOfFile) {
  reply("0123456789");
  char buffer[4];
  // The count may equal the whole buffer, so there is no room for a terminating NUL. The 6 bytes
  // not taken stay in the pipe for the next call.
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  printer_end_.reset();
  char rest[16];
  // The end of file ends the reply without the quiet wait.
  EXPECT_LT(seconds_of([&] { EXPECT_EQ(RcvBuf(rest, sizeof rest), 6); }),
            PELU_FD_FIRST_BYTE_MS / 1000.0);
  EXPECT_EQ(std::string(rest, 6), "456789");
  // Nothing left at end of file counts as an empty reply, 0, not as an error.
  EXPECT_EQ(RcvBuf(rest, sizeof rest), 0);
}

TEST_F(FdReply, SilenceGivesNothingAfterTheFirstByteWait) {
  char buffer[8];
  double waited =
      seconds_of([&] { EXPECT_EQ(RcvBuf(buffer, sizeof buffer), 0); });
  // The write end stays open, so only the time limit can end this call. The 50 ms allow for timer
  // rounding.
  EXPECT_GE(waited, PELU_FD_FIRST_BYTE_MS / 1000.0 - 0.05);
}

TEST_F(FdReply, ReadErrorGivesMinusOne) {
  // A directory polls readable, and its read fails with EISDIR.
  Fd directory(open(temp_.path().c_str(), O_RDONLY | O_DIRECTORY));
  // Replaces the pipe that SetUp handed over; the pipe would have been silent, not failing.
  pelu_set_descriptor(directory.get());
  char buffer[8];
  EXPECT_EQ(RcvBuf(buffer, sizeof buffer), -1);
  EXPECT_EQ(pelu_last_error(), PELU_ERR_RECEIVE);
  EXPECT_STREQ(pelu_error_message(),
               "cannot read from the printer: Is a directory");
}

}  // namespace
}  // namespace pelu::test
