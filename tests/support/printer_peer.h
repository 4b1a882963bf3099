// Loopback stand-ins for a printer, for tests that need to see the bytes the
// library puts on the wire.
//
// PrinterPeer: a TCP printer on 127.0.0.1 at an ephemeral port (port()). It
// accepts one connection on a thread of its own and records every byte that
// arrives. It can reply, close the connection early after a given number of
// bytes, or stall (accept but never read, so the sender's buffers fill).
//
//   pelu::test::PrinterPeer printer;             // listening at once
//   WgSocket();
//   ASSERT_EQ(Open("127.0.0.1", printer.port()), 1);
//   sendcommand("^L");
//   Close();
//   EXPECT_EQ(printer.wait_closed(), "^L\r\n");  // all bytes, in order
//
// RecordChannel: a socketpair(AF_UNIX, SOCK_SEQPACKET) whose library end is
// installed with SetSocket and selected with nowConn = 1, so that every
// sendbuf call arrives as one record, retrievable in order:
//
//   pelu::test::RecordChannel channel;           // installed at once
//   dprint('A');
//   sendcommand("^P1");
//   EXPECT_EQ(channel.records(),
//             (std::vector<std::string>{"A", "^P1", "\r\n"}));
//
// Both classes are self-contained: the library calls of RecordChannel are
// inline in this header, so a test links this target together with either
// pelu_core or the shared library pelu. Use one object of either class from
// one test thread; the getters may be called at any time.
#ifndef PELU_TESTS_PRINTER_PEER_H
#define PELU_TESTS_PRINTER_PEER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pelu.h"

namespace pelu::test {

using namespace std::chrono_literals;

// An owned descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int descriptor) : descriptor_(descriptor) {}
  Fd(Fd &&other) noexcept : descriptor_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }

  int get() const { return descriptor_; }
  int release();
  void reset(int descriptor = -1);

 private:
  int descriptor_ = -1;
};

class PrinterPeer {
 public:
  struct Behaviour {
    // Close the connection once this many bytes have arrived (the peer
    // reads no further than that).
    size_t close_after = std::numeric_limits<size_t>::max();
    // Accept, then read nothing until stop_stalling() or destruction.
    bool stall = false;
    // Bytes sent to the client as soon as it is accepted.
    std::string greeting;
  };

  // Listens on 127.0.0.1 at a port of the system's choosing and starts the
  // thread that accepts one connection. Throws std::runtime_error when the
  // listener cannot be set up.
  PrinterPeer() : PrinterPeer(Behaviour{}) {}
  explicit PrinterPeer(Behaviour behaviour);
  ~PrinterPeer();
  PrinterPeer(const PrinterPeer &) = delete;
  PrinterPeer &operator=(const PrinterPeer &) = delete;

  int port() const { return port_; }

  // Every byte received so far.
  std::string received() const;
  // Waits until at least `count` bytes have arrived; false on time-out.
  bool wait_for_bytes(size_t count,
                      std::chrono::milliseconds timeout = 5s) const;
  // Waits until the connection has ended (the client closed or shut down
  // its sending side, the peer closed early, or an error) and returns every
  // byte received. On time-out returns what arrived so far.
  std::string wait_closed(std::chrono::milliseconds timeout = 5s) const;
  // Waits until a client has been accepted; false on time-out.
  bool wait_accepted(std::chrono::milliseconds timeout = 5s) const;
  // True once the connection has ended.
  bool closed() const;

  // Sends bytes to the accepted client (waits for the accept first); false
  // when there is no connection to send on. Blocks until the socket has
  // taken them all, so keep a reply the library does not read meanwhile
  // within the socket buffers (some hundred kilobytes).
  bool reply(std::string_view bytes);
  // Closes the accepted connection now (waits for the accept first).
  void close_connection();
  // Lets a stalling peer start reading.
  void stop_stalling();

 private:
  void serve();
  bool accept_client();
  void record_until_end();
  bool wait_readable(int descriptor, bool honour_stall);
  void finish();

  Behaviour behaviour_;
  Fd listener_;
  Fd wake_;  // eventfd that interrupts the peer thread's poll
  int port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Fd connection_;
  std::string received_;
  bool accepted_ = false;
  bool closed_ = false;
  bool stalling_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

class RecordChannel {
 public:
  // Creates the pair, installs the library end with SetSocket and sets
  // nowConn to 1. Throws std::runtime_error when the pair cannot be made.
  RecordChannel() : library_end_(open_pair()) {
    SetSocket(library_end_);
    nowConn = 1;
  }
  // Closes the library end through Close (which also sets nowConn to 0)
  // unless the library has let go of it already.
  ~RecordChannel() {
    if (m_Socket == library_end_) Close();
    stop_draining();
  }
  RecordChannel(const RecordChannel &) = delete;
  RecordChannel &operator=(const RecordChannel &) = delete;

  // The records that have arrived since the last call, oldest first: one
  // record per send on the library end. A thread drains the pair all the
  // time, so the library never blocks on a full pair.
  std::vector<std::string> records();
  // All bytes of records(), joined.
  std::string bytes();
  // Sends bytes to the library end as one record, for Read and RcvBuf.
  bool reply(std::string_view bytes);
  // Closes the test end, so that the library sees its peer go away.
  void close_test_end();

  int library_end() const { return library_end_; }

 private:
  int open_pair();  // returns the library end, keeps the test end
  void drain();
  void take_pending_locked();
  void stop_draining();

  mutable std::mutex mutex_;
  Fd test_end_;
  Fd wake_;
  std::vector<std::string> records_;
  bool stopping_ = false;
  std::thread thread_;
  int library_end_ = -1;  // owned by the library once installed
};

}  // namespace pelu::test

#endif  // PELU_TESTS_PRINTER_PEER_H
