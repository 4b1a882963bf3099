// A dense 4 x 6 inch label at 203 dpi (812 x 1218 dots): parse the byte
// stream, draw it and encode the PNG, as pelu-emu does for every label.
#include <benchmark/benchmark.h>
#include <zint.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canvas.h"
#include "png_writer.h"
#include "printer.h"
#include "qr_mask.h"
#include "render.h"
#include "symbols.h"

namespace {

std::string n(int value) {
  return std::to_string(value);
}

// A shipping label with everything on it: frame and grid lines, forty
// lines of printer-font text, two barcodes, a QR code and two graphics.
std::string dense_label(std::size_t qr_bytes = 300) {
  std::string bytes = "^Q152,3\r^H10\r^S3\r";
  for (int i = 0; i < 4; ++i) {
    bytes += "Lo,10," + n(10 + i * 300) + ",802," + n(14 + i * 300) + "\r\n";
    bytes += "Lo," + n(10 + i * 264) + ",10," + n(14 + i * 264) + ",1208\r\n";
  }
  for (int line = 0; line < 40; ++line)
    bytes += "A" + n(1 + line % 4) + ",20," + n(20 + line * 28) +
             ",1,1,0,0E,LINE " + n(line) + " 12 Analytical Engine Road\r\n";
  bytes += "A6,420,40,1,1,0,1E,PRIORITY\r\n";
  bytes += "BE,420,320,2,6,120,0,1,PELU-0001-2026-DENSE\r\n";
  bytes += "B3,420,520,2,5,100,1,0,LABEL 42\r\n";
  std::string qr_data(qr_bytes, '\0');
  for (std::size_t i = 0; i < qr_data.size(); ++i) qr_data[i] = char(i * 7);
  bytes += "W520,760,5,2,M,8,5," + n(int(qr_data.size())) + ",0\r\n" + qr_data;
  // Two 320 x 160 graphics like uploaded logos: rings and stripes.
  for (int g = 0; g < 2; ++g) {
    std::string rows(40 * 160, '\0');
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 320; ++x) {
        int dx = x - 160, dy = y - 80;
        bool dot =
            g == 0 ? (dx * dx + dy * dy) / 400 % 2 == 0 : (x + y) / 12 % 2 == 0;
        if (dot) rows[std::size_t(y * 40 + x / 8)] |= char(0x80 >> (x % 8));
      }
    bytes += "Q" + n(40 + g * 380) + ",1000,40,160\r" + rows;
  }
  return bytes + "E\r\n";
}

// The argument is the QR code's data size: 300 bytes for a dense label, 64
// for a tracking URL; the encoder's automatic mask choice grows with it.
void BM_DenseLabelToPng(benchmark::State &state) {
  const std::string bytes = dense_label(std::size_t(state.range(0)));
  pelu::emu::Config config;
  config.width_mm = 101.6;
  pelu::emu::Renderer renderer;
  std::vector<std::uint8_t> png;
  std::string error;
  std::size_t png_size = 0;
  pelu::emu::Printer printer(config, [&](pelu::emu::Label &label) {
    pelu::emu::Canvas canvas = renderer.render(label);
    if (!pelu::emu::encode_png(canvas, label.dpi, png, error))
      state.SkipWithError(error.c_str());
    png_size = png.size();
  });
  for (auto _ : state) {
    printer.feed(
        {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = double(png_size);
  state.counters["labels"] = printer.labels_done();
}

// The three stages apart, to see where the time goes.
pelu::emu::Label parsed_label(const std::string &bytes) {
  pelu::emu::Config config;
  config.width_mm = 101.6;
  pelu::emu::Label kept;
  pelu::emu::Printer printer(config,
                             [&](pelu::emu::Label &label) { kept = label; });
  printer.feed(
      {reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
  return kept;
}

void BM_DenseLabelParse(benchmark::State &state) {
  const std::string bytes = dense_label();
  for (auto _ : state) benchmark::DoNotOptimize(parsed_label(bytes));
}

void BM_DenseLabelRender(benchmark::State &state) {
  pelu::emu::Label label = parsed_label(dense_label());
  pelu::emu::Renderer renderer;
  for (auto _ : state) benchmark::DoNotOptimize(renderer.render(label));
}

void BM_DenseLabelEncodePng(benchmark::State &state) {
  pelu::emu::Label label = parsed_label(dense_label());
  pelu::emu::Renderer renderer;
  pelu::emu::Canvas canvas = renderer.render(label);
  std::vector<std::uint8_t> png;
  std::string error;
  for (auto _ : state) {
    pelu::emu::encode_png(canvas, label.dpi, png, error);
    benchmark::DoNotOptimize(png.data());
  }
}

// The QR mask choice side by side: the encoder choosing its own mask, and
// the emulator's choice on the encoder's mask-0 symbol. The counters say
// how often the two choose the same mask over 200 payloads of the size,
// and how much more penalty (by the standard's rules) the encoder's
// choices carry in total.
struct ZintSymbol {
  std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol{
      ZBarcode_Create(), ZBarcode_Delete};
};

pelu::emu::QrMatrix zint_own_choice(const std::string &data) {
  ZintSymbol made;
  made.symbol->symbology = BARCODE_QRCODE;
  made.symbol->input_mode = DATA_MODE;
  made.symbol->option_1 = 2;  // level M
  ZBarcode_Encode(made.symbol.get(),
                  reinterpret_cast<const unsigned char *>(data.data()),
                  int(data.size()));
  pelu::emu::QrMatrix matrix;
  matrix.size = made.symbol->width;
  matrix.dark.resize(std::size_t(matrix.size) * std::size_t(matrix.size));
  for (int r = 0; r < matrix.size; ++r)
    for (int c = 0; c < matrix.size; ++c)
      matrix.at(r, c) = (made.symbol->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  return matrix;
}

std::string payload(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    data[i] = char((i * 7 + seed * 131 + (i * seed) % 251) & 0xFF);
  return data;
}

pelu::emu::QrCode automatic_qr(const std::string &data) {
  pelu::emu::QrCode qr;
  qr.ecc = 'M';
  qr.mask = 8;
  qr.data.assign(data.begin(), data.end());
  return qr;
}

void BM_QrMaskByEncoder(benchmark::State &state) {
  const std::string data = payload(std::size_t(state.range(0)), 0);
  for (auto _ : state) benchmark::DoNotOptimize(zint_own_choice(data));
}

void BM_QrMaskByEmulator(benchmark::State &state) {
  const std::size_t size = std::size_t(state.range(0));
  std::string error;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        pelu::emu::qr_matrix(automatic_qr(payload(size, 0)), error));
  int same = 0;
  long extra_penalty = 0;
  constexpr int kPayloads = 200;
  for (unsigned seed = 0; seed < kPayloads; ++seed) {
    std::string data = payload(size, seed);
    pelu::emu::QrMatrix encoder = zint_own_choice(data);
    pelu::emu::QrMatrix emulator =
        *pelu::emu::qr_matrix(automatic_qr(data), error);
    same += encoder.dark == emulator.dark;
    extra_penalty +=
        pelu::emu::qr_penalty(encoder) - pelu::emu::qr_penalty(emulator);
  }
  state.counters["same_mask"] = double(same) / kPayloads;
  state.counters["encoder_extra_penalty"] = double(extra_penalty);
}

BENCHMARK(BM_QrMaskByEncoder)->Arg(300)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrMaskByEmulator)
    ->Arg(300)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseLabelParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseLabelRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseLabelEncodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseLabelToPng)
    ->Arg(300)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
