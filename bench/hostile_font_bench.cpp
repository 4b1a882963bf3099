// Text-out on hostile fonts: every call of the font fuzzer (five entry
// points, 1-bit and grey, with and without a margin) at 18, 24 and 96 dots
// on each font of fuzz/regressions/font, uploading into a draining socket
// pair. The goal: every call returns within 1 s in a Release build.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pelu.h"
#include "ratio_summary.h"

namespace {

// The library's end of a stream socket pair whose other end a thread reads.
class DrainedPair {
 public:
  DrainedPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) return;
    drain_ = std::thread([this] {
      char bytes[65536];
      while (read(ends_[1], bytes, sizeof bytes) > 0) {
      }
    });
    SetSocket(ends_[0]);
    nowConn = PELU_CONN_TCP;
  }
  ~DrainedPair() {
    if (drain_.joinable()) {
      shutdown(ends_[0], SHUT_RDWR);
      drain_.join();
    }
    close(ends_[0]);
    close(ends_[1]);
  }
  DrainedPair(const DrainedPair &) = delete;
  DrainedPair &operator=(const DrainedPair &) = delete;

 private:
  int ends_[2] = {-1, -1};
  std::thread drain_;
};

const char kNarrow[] = "Label 42, \xe9t\xe9 ~^{}|";
const wchar_t kWide[] = L"Wide \x20ac \x4e2d A";

int text_out_entry(int entry, const char *font, int dots) {
  switch (entry) {
    case 0:
      return ecTextOut(10, 20, dots, font, kNarrow);
    case 1:
      return ecTextOutR(10, 20, dots, font, kNarrow, 16, 90);
    case 2:
      return ecTextOutR(10, 20, dots, font, kNarrow, 30, 180);
    case 3:
      return ecTextOutRW(10, 20, dots, font, kWide, 24, 270);
    default:
      return ecTextOutW(10, 20, dots, font, kWide);
  }
}

// One benchmark per font: each iteration makes every call once; the
// counter slowest_ms is the slowest single call seen.
void every_call(benchmark::State &state, std::string font) {
  DrainedPair printer;
  double slowest = 0;
  for (auto _ : state) {
    for (int variant = 0; variant < 20; ++variant) {
      smooth = variant & 1;
      border = variant & 2 ? 3 : 0;
      for (int dots : {18, 24, 96}) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            text_out_entry(variant % 5, font.c_str(), dots));
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        slowest = std::max(slowest, took.count());
      }
    }
  }
  smooth = 0;
  border = 0;
  state.counters["slowest_ms"] = slowest;
}

}  // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> fonts;
  for (const auto &entry :
       fs::directory_iterator(PELU_SOURCE_DIR "/fuzz/regressions/font")) {
    fonts.push_back(entry.path());
  }
  std::sort(fonts.begin(), fonts.end());
  for (const fs::path &font : fonts) {
    benchmark::RegisterBenchmark(
        ("HostileFont/" + font.filename().string()).c_str(), every_call,
        font.string())
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return pelu::bench::run_with_ratios(argc, argv, {});
}
