/*
 * Runs the emulator as a child process for tests and talks to it over loopback TCP. The
 * constructor starts it on a port the system picks and polls a file until the child has written
 * that port there; its output and labels also go to files, which the query methods read again on
 * each call. The process id is shared state: it turns to -1 once the child has been reaped, and
 * whatever signals the child checks it first. Client is a plain connection for sending bytes,
 * closing one direction and reading the answer under a deadline.
 */
#include "emulator_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; it hands the test's own environment to the child.
extern char **environ;

namespace pelu::test {

namespace {

using namespace std::chrono_literals;

// A missing file reads as an empty string, just like an empty one. The constructor relies on this
// while it waits for the port file.
std::string read_file(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::filesystem::path fresh_directory() {
  std::string pattern =
      (std::filesystem::path(testing::TempDir()) / "pelu-emu-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

EmulatorProcess::EmulatorProcess(std::vector<std::string> extra_arguments)
    : EmulatorProcess(std::move(extra_arguments), {}) {}

// An empty out means a directory inside the private one. As out_ is built from directory_, the
// class has to declare directory_ first.
EmulatorProcess::EmulatorProcess(std::vector<std::string> extra_arguments,
                                 std::filesystem::path out)
    : directory_(fresh_directory()),
      out_(out.empty() ? directory_ / "out" : std::move(out)) {
  std::string port_file = (directory_ / "port").string();
  std::vector<std::string> arguments = {
      PELU_EMU_PATH, "--listen", "127.0.0.1:0", "--port-file",
      port_file,     "--out",    out_.string()};
  arguments.insert(arguments.end(), extra_arguments.begin(),
                   extra_arguments.end());
  // The pointers lead into the strings of arguments, which must not change from here until the
  // spawn. The list ends with a null pointer.
  std::vector<char *> argv;
  for (auto &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Output goes to files and not pipes, so the child cannot stall on a full pipe and tests can
  // read it repeatedly.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (directory_ / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (directory_ / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int spawned =
      posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start pelu-emu");

  for (auto waited = 0ms; waited < 20s; waited += 10ms) {
    std::string text = read_file(directory_ / "port");
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      return;
    }
    // A child that died early ends the wait at once instead of after 20 seconds, and its error
    // output goes into the exception.
    if (!running()) break;
    std::this_thread::sleep_for(10ms);
  }
  throw std::runtime_error("pelu-emu did not start listening: " +
                           standard_error());
}

EmulatorProcess::~EmulatorProcess() {
  // The check matters because kill with -1 would signal every process the user may signal. Waiting
  // after SIGTERM reaps the child before its directory is removed.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. An out
  // directory given by the caller elsewhere is left alone.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

// Seeing the end also reaps the child and drops its status, so a test that needs the exit code
// must get it from wait_exit first.
bool EmulatorProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

// Gives the exit code, or 128 plus the signal number as shells do, so SIGTERM gives 143. On a
// timeout it returns -1 and the child keeps running.
int EmulatorProcess::wait_exit(std::chrono::seconds timeout) {
  for (auto waited = 0ms; waited < timeout; waited += 10ms) {
    int status = 0;
    pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

std::string EmulatorProcess::standard_output() const {
  return read_file(directory_ / "stdout");
}

std::string EmulatorProcess::standard_error() const {
  return read_file(directory_ / "stderr");
}

// The number is padded to four digits: 7 reads label-0007.png.
std::optional<Image> EmulatorProcess::label(int number) const {
  char name[32];
  std::snprintf(name, sizeof name, "label-%04d.png", number);
  return load_png(out_ / name);
}

std::string EmulatorProcess::report(int number) const {
  char name[32];
  std::snprintf(name, sizeof name, "label-%04d.json", number);
  return read_file(out_ / name);
}

// A report that does not exist reads as empty text, on which parse throws.
nlohmann::json EmulatorProcess::report_json(int number) const {
  return nlohmann::json::parse(report(number));
}

void EmulatorProcess::signal(int number) const {
  if (pid_ > 0) kill(pid_, number);
}

// Counts line ends on standard output, so a line still being written does not count yet.
int EmulatorProcess::labels_named() const {
  std::string lines = standard_output();
  return int(std::count(lines.begin(), lines.end(), '\n'));
}

bool EmulatorProcess::wait_for_labels(int count, std::chrono::seconds timeout) {
  for (auto waited = 0ms; waited < timeout; waited += 10ms) {
    if (labels_named() >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The connection closes when client goes out of scope, which marks the end of the data.
void send_raw(int port, const std::string &bytes) {
  Client client(port);
  client.send(bytes);
}

Client::Client(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // Bounds connect and send alike: a client the emulator's listen queue
  // dropped fails instead of retrying for minutes.
  timeval limit{20, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) !=
      0) {
    // The destructor does not run for an object whose constructor throws, so the socket is closed
    // here.
    close();
    throw std::runtime_error("cannot connect to pelu-emu");
  }
}

Client::~Client() {
  close();
}

// Resetting fd_ makes a second call harmless, which the destructor needs after an explicit close.
void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Client::send(const std::string &bytes) {
  // The kernel may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL turns
  // a closed peer into an error instead of a SIGPIPE that would end the test program.
  for (std::size_t sent = 0; sent < bytes.size();) {
    ssize_t n =
        ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("cannot send to pelu-emu");
    sent += std::size_t(n);
  }
}

// The emulator sees the end of the data while its answer can still be read here.
void Client::shut_write() {
  shutdown(fd_, SHUT_WR);
}

// The timeout covers the whole answer, not each piece. The remaining time is checked before poll,
// for which a negative value would mean waiting without limit. A reset connection counts as the
// end, as an orderly close does.
std::string Client::read_to_end(std::chrono::seconds timeout) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0)
      throw std::runtime_error("pelu-emu kept the connection open");
    char buffer[4096];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, std::size_t(n));
  }
}

}  // namespace pelu::test
