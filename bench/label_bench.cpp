// A whole label, setup + an 832 x 1200 Qprint + "E", with and without
// gathered sends: over USB to the emulated printer of the tests (umockdev
// behind the real libusb), whose transfers each take a bus frame (1 ms at
// full speed, 125 us at high speed, or no time), and over TCP loopback into
// a draining peer.
//
// Variants of every case: plain (one send or transfer per piece, as the
// wire rule has it) and gathered (pelu_set_gather(1): pieces of up to
// 16 KiB). The goal at full speed: gathered at most 1/20 of plain.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "loopback_sink.h"
#include "pelu.h"
#include "ratio_summary.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 832;
constexpr int kRows = 1200;

const std::vector<unsigned char> &image() {
  static const std::vector<unsigned char> bytes = [] {
    std::mt19937 random(832);
    std::vector<unsigned char> image(kWidth / 8 * kRows);
    for (unsigned char &byte : image) {
      byte = static_cast<unsigned char>(random());
    }
    return image;
  }();
  return bytes;
}

bool print_label() {
  return setup(1200, 10, 3, 0, 24, 0) == 1 &&
         Qprint(0, 0, image().data(), kWidth, kRows) == 1 &&
         sendcommand("E") == 1;
}

// One label per iteration, gathered or not.
template <class Prepared>
void label_iterations(benchmark::State &state, bool gathered,
                      const Prepared &prepared) {
  if (!prepared) {
    state.SkipWithError("no printer");
    return;
  }
  pelu_set_gather(gathered ? 1 : 0);
  for (auto _ : state) {
    if (!print_label()) {
      state.SkipWithError("label not sent");
      break;
    }
  }
  pelu_set_gather(0);
}

// The emulated bus lives for one run of a benchmark.
void usb_label(benchmark::State &state, std::chrono::microseconds latency,
               bool gathered) {
  pelu::test::UsbTestbed testbed;
  pelu::test::FakePrinter &printer = testbed.attach();
  printer.setOutLatency(latency);
  nowConn = PELU_CONN_USB;
  const bool opened = openUSB() == 1;
  label_iterations(state, gathered, opened);
  closeUSB();
  state.counters["transfers"] = benchmark::Counter(
      printer.outSubmissions(), benchmark::Counter::kAvgIterations);
}

void tcp_label(benchmark::State &state, bool gathered) {
  pelu::bench::LoopbackSink sink;
  WgSocket();
  const bool opened = Open("127.0.0.1", sink.port()) == 1;
  label_iterations(state, gathered, opened);
  De_WgSocket();
}

void register_labels() {
  const std::pair<const char *, std::chrono::microseconds> buses[] = {
      {"full_speed_1ms", 1000us},
      {"high_speed_125us", 125us},
      {"no_latency", 0us}};
  for (const auto &[bus, latency] : buses) {
    for (const bool gathered : {false, true}) {
      const std::string name = std::string("Label/usb_") + bus + "/" +
                               (gathered ? "gathered" : "plain");
      benchmark::RegisterBenchmark(name.c_str(), usb_label, latency, gathered)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const bool gathered : {false, true}) {
    const std::string name =
        std::string("Label/tcp/") + (gathered ? "gathered" : "plain");
    benchmark::RegisterBenchmark(name.c_str(), tcp_label, gathered)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  image();  // made before anything is timed
  register_labels();
  return pelu::bench::run_with_ratios(argc, argv,
                                      {{"gathered", "plain", 0.05}});
}
