// The datagram endpoint and the device-file port.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "transport_fixture.h"

namespace pelu::test {
namespace {

// Receives through the library's global datagram endpoint what a plain socket of the test sends.
// The sender is bound too, so it has a port of its own to compare with the address the library
// records.
class TransportDatagram : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    // Port 0 lets the system pick a free port, so the number has to be read back from the socket.
    ASSERT_EQ(UDP_SetReceive(0), 1);
    port_ = local_port(m_Socket_UDP);
    sender_ = bound_socket(SOCK_DGRAM, htonl(INADDR_LOOPBACK), false);
  }

  void send_datagram(const std::string &payload) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port_));
    ASSERT_EQ(sendto(sender_.get(), payload.data(), payload.size(), 0,
                     reinterpret_cast<sockaddr *>(&to), sizeof to),
              static_cast<ssize_t>(payload.size()));
  }

  int port_ = 0;
  Fd sender_;
};

TEST_F(TransportDatagram, ReceivesDatagramAndSender) {
  EXPECT_EQ(UDP_IsOpened(), 1);
  std::string payload(30, 'd');
  send_datagram(payload);
  char storage[100] = {};
  // UDP_GetData takes the address of a pointer, which an array cannot give, hence the extra
  // variable.
  char *buffer = storage;
  EXPECT_EQ(UDP_GetData(&buffer, sizeof storage, nullptr), 30);
  EXPECT_EQ(std::string(storage), payload);
  // 16 is the size of a sockaddr_in.
  EXPECT_EQ(m_nUDP_AddFromLength, 16);
  EXPECT_EQ(m_UDP_AddrFrom.sin_family, AF_INET);
  EXPECT_EQ(ntohs(m_UDP_AddrFrom.sin_port), local_port(sender_.get()));
  EXPECT_EQ(ntohl(m_UDP_AddrFrom.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST_F(TransportDatagram, LongDatagramIsCutAndRestLost) {
  send_datagram(std::string(100, 'a') + std::string(50, 'b'));
  send_datagram("next");
  // One byte more than the call is offered: it stays zero, ends the string after 100 characters,
  // and would reveal a write past the limit.
  char storage[101] = {};
  char *buffer = storage;
  EXPECT_EQ(UDP_GetData(&buffer, 100, nullptr), 100);
  EXPECT_EQ(std::string(storage), std::string(100, 'a'));
  // The 50 'b' bytes went with the first datagram, so this call returns the 4 bytes of the second
  // one.
  EXPECT_EQ(UDP_GetData(&buffer, 100, nullptr), 4);
  EXPECT_EQ(std::string(storage, 4), "next");
}

TEST_F(TransportDatagram, CloseEndsEndpoint) {
  UDP_Close();
  EXPECT_EQ(m_Socket_UDP, -1);
  EXPECT_EQ(UDP_IsOpened(), 0);
  UDP_Close();  // a second close does nothing
  EXPECT_EQ(m_Socket_UDP, -1);
  char storage[8];
  char *buffer = storage;
  EXPECT_EQ(UDP_GetData(&buffer, sizeof storage, nullptr), -1);
}

TEST_F(TransportDatagram, TakenPortFails) {
  int held = m_Socket_UDP;
  m_Socket_UDP = -1;  // keep the first endpoint open to hold the port
  EXPECT_EQ(UDP_SetReceive(port_), 0);
  EXPECT_EQ(m_Socket_UDP, -1);
  // Puts the first endpoint back in the global, where UDP_Close can find it.
  m_Socket_UDP = held;
}

TEST_F(TransportDatagram, PortKeepsItsLow16Bits) {
  UDP_Close();
  int port = 0;
  ASSERT_TRUE(bind_at_a_free_port(SOCK_DGRAM, [&](int free) {
    port = free;
    // Adding 5 * 65536 leaves the low 16 bits alone: 40000 becomes 367680, which is bound as 40000
    // again.
    return UDP_SetReceive(free + 5 * 0x10000) == 1;
  }));
  EXPECT_EQ(local_port(m_Socket_UDP), port);
}

TEST_F(TransportDatagram, BroadcastSendsNothing) {
  int endpoint = m_Socket_UDP;
  EXPECT_EQ(UDP_Broadcast(nullptr, 7), 0);
  EXPECT_EQ(m_Socket_UDP, endpoint);
}

[[noreturn]] void broadcast_without_descriptors() {
  // A limit of zero leaves open descriptors usable but allows no new one; the socket call below
  // proves that before the broadcast is judged.
  rlimit none{0, 0};
  setrlimit(RLIMIT_NOFILE, &none);
  bool refused = socket(AF_INET, SOCK_DGRAM, 0) == -1;
  std::_Exit(refused && UDP_Broadcast(nullptr, 0) == 0 ? 0 : 1);
}

// Runs in a freshly started copy of this program, whose descriptor limit
// may then be lowered to nothing.
TEST(TransportBroadcast, ZeroAlsoWhenNoSocketCanBeMade) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(broadcast_without_descriptors(), ::testing::ExitedWithCode(0),
              "");
}

// A named pipe plays the device node, in a directory named after the process id so that parallel
// runs keep apart.
class TransportDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("pelu-device-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    fifo_ = (directory_ / "halvo").string();
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path directory_;
  std::string fifo_;
};

TEST_F(TransportDevice, OpensNonBlockingAndKeepsFlags) {
  int device = OpenDriver(fifo_.c_str());
  ASSERT_GE(device, 0);
  EXPECT_EQ(fd_halvo, device);
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  // The global flags lack O_NONBLOCK although the descriptor itself has it.
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(device, F_GETFL) & O_NONBLOCK, 0);
  char byte;
  errno = 0;
  // The descriptor is open for reading and writing, so the pipe has a writer and an empty read
  // gives EAGAIN, not end of file. For the same reason the byte written below comes back on the
  // same descriptor.
  EXPECT_EQ(read(device, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(write(device, "z", 1), 1);
  EXPECT_EQ(read(device, &byte, 1), 1);
  EXPECT_EQ(closeport(), 0);
  EXPECT_EQ(fd_halvo, -1);  // none, not the closed number
}

TEST_F(TransportDevice, SecondCloseportLeavesReusedNumberAlone) {
  int device = OpenDriver(fifo_.c_str());
  ASSERT_GE(device, 0);
  ASSERT_EQ(closeport(), 0);
  Fd reuse(open("/dev/null", O_RDONLY));
  ASSERT_EQ(reuse.get(), device);  // the lowest free number comes back
  errno = 0;
  // Had closeport kept the old number, it would now close the /dev/null descriptor that took it
  // over.
  EXPECT_EQ(closeport(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_NE(fcntl(reuse.get(), F_GETFD), -1);
}

TEST_F(TransportDevice, MissingNodeFails) {
  // An arbitrary mark, to show that a failed open leaves flags untouched.
  flags = 12345;
  EXPECT_EQ(OpenDriver((directory_ / "absent").c_str()), -1);
  EXPECT_EQ(fd_halvo, -1);
  EXPECT_EQ(flags, 12345);
  EXPECT_EQ(closeport(), -1);
}

}  // namespace
}  // namespace pelu::test
