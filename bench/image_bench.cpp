// The label engine's image path through its C interface: 800 x 800 grey
// pixels made 1-bit by threshold and by Floyd-Steinberg, at their own size
// and scaled to 400 x 400 (the Python package hands its images to these
// calls), and a PNG of that size decoded and dithered.
#include <benchmark/benchmark.h>

#include <vector>

#include "pelu_label.h"

namespace {

constexpr int kSide = 800;

std::vector<unsigned char> gradient() {
  std::vector<unsigned char> grey(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      grey[y * kSide + x] =
          static_cast<unsigned char>((x + y) * 255 / (2 * kSide));
  return grey;
}

void GreyToBits(benchmark::State &state) {
  std::vector<unsigned char> grey = gradient();
  int dither = static_cast<int>(state.range(0));
  int side = static_cast<int>(state.range(1));
  std::vector<unsigned char> bits(((side + 7) / 8) * side);
  for (auto _ : state) {
    if (pelu_label_grey_to_bits(grey.data(), kSide, kSide, kSide, side, side,
                                dither, 0, 0, bits.data(), bits.size(), nullptr,
                                nullptr) != PELU_LABEL_OK)
      state.SkipWithError(pelu_label_error_message());
    benchmark::DoNotOptimize(bits.data());
  }
}
BENCHMARK(GreyToBits)
    ->ArgNames({"floyd_steinberg", "side"})
    ->Args({PELU_LABEL_THRESHOLD, kSide})
    ->Args({PELU_LABEL_FLOYD_STEINBERG, kSide})
    ->Args({PELU_LABEL_THRESHOLD, kSide / 2})
    ->Args({PELU_LABEL_FLOYD_STEINBERG, kSide / 2})
    ->Unit(benchmark::kMillisecond);

// A label with the dithered image added by calls, and its stream built.
void LabelWithDitheredImage(benchmark::State &state) {
  std::vector<unsigned char> grey = gradient();
  for (auto _ : state) {
    pelu_label *label = pelu_label_new(203, kSide, kSide);
    size_t length = 0;
    unsigned char *bytes = nullptr;
    if (pelu_label_add_image_grey(label, 0, 0, grey.data(), kSide, kSide, kSide,
                                  0, 0, PELU_LABEL_FLOYD_STEINBERG, 0,
                                  0) != PELU_LABEL_OK ||
        pelu_label_bytes_alloc(label, &bytes, &length) != PELU_LABEL_OK)
      state.SkipWithError(pelu_label_error_message());
    pelu_label_free_bytes(bytes);
    pelu_label_free(label);
  }
}
BENCHMARK(LabelWithDitheredImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
