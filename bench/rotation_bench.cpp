// Turning 1-bit images: the library's rotations against memcpy of the same
// number of bytes (the limit) and against the plain one-bit-per-step loop.
// Each case checks once that ours and the loop give the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ratio_summary.h"
#include "rotate.h"
#include "rotate_paths.h"

namespace {

using pelu::Rotation;

// Rounds up to whole bytes per row: 12 pixels take (12 + 7) / 8 = 2 bytes.
int stride_of(int width) {
  return (width + 7) / 8;
}

// Indexed by x % 8, so the leftmost pixel of a byte is its highest bit.
constexpr unsigned char kMasks[8] = {0x80, 0x40, 0x20, 0x10,
                                     0x08, 0x04, 0x02, 0x01};

bool pixel(const unsigned char *image, int stride, int x, int y) {
  // For x = 10 this tests mask 0x20 in byte 1 of the row. The row offset is widened to long before
  // the multiplication.
  return (image[static_cast<long>(y) * stride + x / 8] & kMasks[x % 8]) != 0;
}

void set_pixel(unsigned char *image, int stride, int x, int y) {
  // ORs the bit in and never clears one, so the destination has to start zeroed.
  image[static_cast<long>(y) * stride + x / 8] |= kMasks[x % 8];
}

// The straightforward turns: one bit test per source pixel, columns outer.
void per_bit_90(int width, int height, const unsigned char *source,
                int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  for (int x = width - 1; x >= 0; --x) {
    for (int y = 0; y < height; ++y) {
      if (pixel(source, stride, x, y)) {
        // A clockwise quarter turn: the source row picks the destination column, counted from the
        // right. In a 64 x 1024 image, pixel (0, 0) lands at (1023, 0), the top right corner.
        set_pixel(destination, destination_stride, height - 1 - y, x);
      }
    }
  }
}

void per_bit_270(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  for (int x = width - 1; x >= 0; --x) {
    for (int y = 0; y < height; ++y) {
      if (pixel(source, stride, x, y)) {
        // The counter-clockwise quarter turn: in a 64 x 1024 image, pixel (63, 0) lands at (0, 0).
        set_pixel(destination, destination_stride, y, width - 1 - x);
      }
    }
  }
}

void per_bit_180(int width, int height, const unsigned char *source,
                 int destination_stride, unsigned char *destination) {
  const int stride = stride_of(width);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) {
      if (pixel(source, stride, x, y)) {
        // Both axes are mirrored and the shape stays, so the destination stride is that of the
        // source width.
        set_pixel(destination, destination_stride, width - 1 - x,
                  height - 1 - y);
      }
    }
  }
}

// Pairs a library turn with the loop that must give the same bytes; both share one signature, so
// turn_with can time either.
struct Turn {
  const char *name;
  Rotation ours;
  Rotation per_bit;
  bool quarter;  // destination is height x width
};

const Turn kTurns[] = {
    {"bitRotate90", pelu::bitRotate90, per_bit_90, true},
    {"bitRotate180", pelu::bitRotate180, per_bit_180, false},
    {"bitRotate270", pelu::bitRotate270, per_bit_270, true},
};

// The same turn on one of the paths this processor runs.
Rotation on_path(const pelu::RotationPath &path, const Turn &turn) {
  // The turn is recognised by its function pointer; whatever is neither the 90 nor the 180 turn
  // gets the 270 one.
  return turn.ours == pelu::bitRotate90    ? path.turn90
         : turn.ours == pelu::bitRotate180 ? path.turn180
                                           : path.turn270;
}

struct Size {
  int width;
  int height;
};

// Widths and heights are all multiples of 8, so rows have no padding bits and a turned image has
// as many bytes as its source: 64 x 1024 is 8 * 1024 = 8192 bytes, turned 128 * 64 = 8192.
// copy_same_bytes relies on this when it copies the whole source into the destination.
const Size kSizes[] = {{64, 1024}, {256, 4096}, {1024, 1024}};

// Text images are mostly background: about one pixel in four is set here.
std::vector<unsigned char> sparse_image(const Size &size) {
  // The fixed seed gives the same image for a size on every call, which lets same_output compare
  // two separately built sets.
  std::mt19937 random(20261222);
  std::vector<unsigned char> image(static_cast<std::size_t>(size.height) *
                                   stride_of(size.width));
  for (unsigned char &byte : image) {
    // A bit survives only if set in both draws, a chance of 1/2 * 1/2 = 1/4.
    byte = static_cast<unsigned char>(random() & random());
  }
  return image;
}

struct Images {
  std::vector<unsigned char> source;
  // Must stay declared before destination, whose initialiser reads it; members are initialised in
  // declaration order.
  int destination_stride;
  std::vector<unsigned char> destination;

  Images(const Turn &turn, const Size &size)
      : source(sparse_image(size)),
        destination_stride(stride_of(turn.quarter ? size.height : size.width)),
        destination(static_cast<std::size_t>(destination_stride) *
                    (turn.quarter ? size.width : size.height)) {}
};

void turn_with(benchmark::State &state, const Turn &turn, const Size &size,
               Rotation rotation) {
  // Built before the loop, so making the image and zeroing the destination are not timed.
  Images images(turn, size);
  // The turns only set bits, so repeating one into the same buffer costs
  // the same each time and leaves the same bytes.
  for (auto _ : state) {
    rotation(size.width, size.height, images.source.data(),
             images.destination_stride, images.destination.data());
    benchmark::DoNotOptimize(images.destination.data());
    // Makes the compiler treat the written bytes as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(images.source.size()));
}

void copy_same_bytes(benchmark::State &state, const Turn &turn,
                     const Size &size) {
  Images images(turn, size);
  for (auto _ : state) {
    std::memcpy(images.destination.data(), images.source.data(),
                images.source.size());
    benchmark::DoNotOptimize(images.destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(images.source.size()));
}

bool same_output(const Turn &turn, const Size &size) {
  // Each side gets its own zeroed destination; in a shared one, bits set by the first turn would
  // hide ones the second misses.
  Images ours(turn, size);
  Images loop(turn, size);
  turn.ours(size.width, size.height, ours.source.data(),
            ours.destination_stride, ours.destination.data());
  turn.per_bit(size.width, size.height, loop.source.data(),
               loop.destination_stride, loop.destination.data());
  return ours.destination == loop.destination;
}

void register_turns() {
  for (const Turn &turn : kTurns) {
    for (const Size &size : kSizes) {
      // Gives names such as "bitRotate90/64x1024/ours". The ratio summary cuts at the last slash,
      // so all variants of a turn and size form one case.
      const std::string name = std::string(turn.name) + "/" +
                               std::to_string(size.width) + "x" +
                               std::to_string(size.height) + "/";
      benchmark::RegisterBenchmark(
          (name + "ours").c_str(),
          [turn, size](benchmark::State &state) {
            // Runs ahead of the timed loop. On a mismatch the run is marked as an error, which the
            // median collector skips, so this case shows no "ours" ratios.
            if (!same_output(turn, size)) {
              state.SkipWithError("differs from the one-bit-per-step loop");
              return;
            }
            turn_with(state, turn, size, turn.ours);
          })
          ->UseRealTime();
      benchmark::RegisterBenchmark((name + "memcpy").c_str(), copy_same_bytes,
                                   turn, size)
          ->UseRealTime();
      // Each path on its own; "ours" is the fastest of them.
      for (const pelu::RotationPath &path : pelu::rotation_paths()) {
        benchmark::RegisterBenchmark((name + path.name).c_str(), turn_with,
                                     turn, size, on_path(path, turn))
            ->UseRealTime();
      }
      benchmark::RegisterBenchmark((name + "per_bit").c_str(), turn_with, turn,
                                   size, turn.per_bit)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_turns();
  // The goals are at most twice the time of memcpy and at most a tenth of the loop's. The path
  // rows have no goal, and a path that was not registered on this processor prints no row.
  return pelu::bench::run_with_ratios(argc, argv,
                                      {{"ours", "memcpy", 2.0},
                                       {"ours", "per_bit", 0.1},
                                       {"portable", "memcpy", std::nullopt},
                                       {"sse2", "memcpy", std::nullopt},
                                       {"avx2", "memcpy", std::nullopt},
                                       {"avx512", "memcpy", std::nullopt}});
}
