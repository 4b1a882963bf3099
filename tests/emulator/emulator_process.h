// The pelu-emu program, started for one test on an ephemeral loopback port
// with --once and a fresh output directory of its own.
#ifndef PELU_TESTS_EMULATOR_EMULATOR_PROCESS_H
#define PELU_TESTS_EMULATOR_EMULATOR_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "image_helpers.h"

namespace pelu::test {

class EmulatorProcess {
 public:
  // Starts the program and waits until it listens; throws
  // std::runtime_error when it does not come up.
  explicit EmulatorProcess(std::vector<std::string> extra_arguments = {
                               "--once"});
  // The same, writing into `out` (which outlives the program) instead.
  EmulatorProcess(std::vector<std::string> extra_arguments,
                  std::filesystem::path out);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess &) = delete;
  EmulatorProcess &operator=(const EmulatorProcess &) = delete;

  int port() const { return port_; }
  const std::filesystem::path &out() const { return out_; }

  void signal(int number) const;
  // The exit status once the program has ended, or -1 on time-out.
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(20));
  bool running();

  std::string standard_output() const;
  std::string standard_error() const;
  // label-000N.png decoded, or nothing when it was not written.
  std::optional<Image> label(int number) const;
  std::string report(int number) const;  // label-000N.json
  nlohmann::json report_json(int number) const;
  // Waits until `count` labels have been named on standard output; false
  // when they were not within the (generous) time.
  bool wait_for_labels(
      int count, std::chrono::seconds timeout = std::chrono::seconds(120));
  int labels_named() const;

 private:
  std::filesystem::path directory_;
  std::filesystem::path out_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Sends raw bytes over a plain loopback connection and closes it.
void send_raw(int port, const std::string &bytes);

// A plain loopback client of the emulator, closed when it goes.
class Client {
 public:
  explicit Client(int port);  // connected; throws std::runtime_error
  ~Client();
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;

  void send(const std::string &bytes);
  int fd() const { return fd_; }
  void shut_write();  // the end of the stream; answers can still be read
  // Everything up to the emulator's close; throws when it stays open.
  std::string read_to_end(
      std::chrono::seconds timeout = std::chrono::seconds(30));
  void close();

 private:
  int fd_ = -1;
};

}  // namespace pelu::test

#endif
