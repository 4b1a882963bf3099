// Graphic upload: Qprint of an 832 x 1200 image over TCP loopback into a
// draining peer, against the same bytes sent the cheapest way.
//
// Variants of every case:
//   Qprint     the library call; the header one byte per send, then CR,
//              then one send per row, as the wire rule has it
//   Qprint_gathered  the same call with gathered sends on: sends of up to
//              16 KiB
//   row_sends  the same sends written directly on send(2) in the benchmark:
//              the least that one call per row can cost
//   one_send   the same bytes, prepared beforehand, in one send (the limit)
// Cases: Nagle's algorithm on (as the library leaves the socket) or off
// (after SetNoDelay); an iteration ends when the last send has returned
// ("returned", the sender's cost) or when the peer has received every byte
// ("delivered", what the printer sees). The counter row_time is the real
// time of one iteration divided by the 1200 rows.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "loopback_sink.h"
#include "pelu.h"
#include "ratio_summary.h"

namespace {

constexpr int kWidth = 832;
constexpr int kRows = 1200;
constexpr int kRowBytes = kWidth / 8;
constexpr int kX = 10;
constexpr int kY = 20;

std::string header_line() {
  char text[64];
  std::snprintf(text, sizeof text, "Q%d,%d,%d,%d\r", kX, kY, kRowBytes, kRows);
  return text;
}

const std::string kHeader = header_line();

std::vector<unsigned char> label_image() {
  std::mt19937 random(832);
  std::vector<unsigned char> image(static_cast<std::size_t>(kRows) * kRowBytes);
  for (unsigned char &byte : image) byte = static_cast<unsigned char>(random());
  return image;
}

const std::vector<unsigned char> &image() {
  static const std::vector<unsigned char> bytes = label_image();
  return bytes;
}

std::uint64_t upload_size() {
  return kHeader.size() + image().size();
}

// The library's socket to a draining peer, Nagle on or off, for the length
// of one benchmark run.
class Connection {
 public:
  explicit Connection(bool no_delay) {
    WgSocket();
    opened_ = Open("127.0.0.1", sink_.port()) == 1 &&
              (!no_delay || SetNoDelay() == 1);
  }
  ~Connection() { De_WgSocket(); }
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  bool opened() const { return opened_; }

  // Waits until the peer has all bytes of the uploads so far.
  void wait_delivered(std::uint64_t uploads) const {
    sink_.wait_for(uploads * upload_size());
  }

 private:
  pelu::bench::LoopbackSink sink_;
  bool opened_ = false;
};

bool send_all(const void *bytes, std::size_t length) {
  const auto *next = static_cast<const char *>(bytes);
  while (length > 0) {
    const ssize_t sent = send(m_Socket, next, length, MSG_NOSIGNAL);
    if (sent < 0) return false;
    next += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool upload_qprint() {
  return Qprint(kX, kY, image().data(), kWidth, kRows) == 1;
}

bool upload_qprint_gathered() {
  pelu_set_gather(1);
  const bool sent = upload_qprint();
  pelu_set_gather(0);
  return sent;
}

bool upload_row_sends() {
  for (char byte : kHeader) {
    if (!send_all(&byte, 1)) return false;
  }
  for (int row = 0; row < kRows; ++row) {
    if (!send_all(image().data() + static_cast<std::size_t>(row) * kRowBytes,
                  kRowBytes)) {
      return false;
    }
  }
  return true;
}

const std::string &whole_upload() {
  static const std::string whole =
      kHeader + std::string(image().begin(), image().end());
  return whole;
}

bool upload_one_send() {
  return send_all(whole_upload().data(), whole_upload().size());
}

struct Mode {
  const char *name;
  bool no_delay;
  bool until_delivered;
};

void run_upload(benchmark::State &state, Mode mode, bool (*upload)()) {
  Connection connection(mode.no_delay);
  if (!connection.opened()) {
    state.SkipWithError("no connection to the peer");
    return;
  }
  std::uint64_t uploads = 0;
  for (auto _ : state) {
    if (!upload()) {
      state.SkipWithError("send failed");
      break;
    }
    ++uploads;
    if (mode.until_delivered) connection.wait_delivered(uploads);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(uploads * upload_size()));
  state.counters["row_time"] =
      benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate |
                                    benchmark::Counter::kInvert);
}

void register_uploads() {
  const Mode modes[] = {{"nagle/returned", false, false},
                        {"nagle/delivered", false, true},
                        {"nodelay/returned", true, false},
                        {"nodelay/delivered", true, true}};
  const std::pair<const char *, bool (*)()> variants[] = {
      {"Qprint", upload_qprint},
      {"Qprint_gathered", upload_qprint_gathered},
      {"row_sends", upload_row_sends},
      {"one_send", upload_one_send}};
  for (const Mode &mode : modes) {
    const std::string name = std::string("Upload/") + std::to_string(kWidth) +
                             "x" + std::to_string(kRows) + "/" + mode.name +
                             "/";
    for (const auto &[variant, upload] : variants) {
      benchmark::RegisterBenchmark((name + variant).c_str(), run_upload, mode,
                                   upload)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  whole_upload();  // the image is made before anything is timed
  register_uploads();
  return pelu::bench::run_with_ratios(
      argc, argv,
      {{"Qprint", "row_sends", std::nullopt},
       {"Qprint", "one_send", std::nullopt},
       {"Qprint_gathered", "one_send", 2.0},
       {"Qprint_gathered", "Qprint", std::nullopt}});
}
