// The public face of the emulator library: a printer whose labels come out
// as PNG bytes and reports instead of files.
#include <utility>

#include "label_output.h"
#include "pelu_emulator.h"
#include "printer.h"

namespace pelu::emu {

// Members are built in the order declared and destroyed in reverse, so printer stays last: its
// callback uses on_label, renderer and number through the captured this. That pointer also ties
// the callback to this one State object, which the Emulator keeps on the heap.
struct Emulator::State {
  State(const Config &config, LabelObserver observer)
      : on_label(std::move(observer)), printer(config, [this](Label &label) {
          // The count goes up before rendering, so the first label gets number 1.
          RenderedLabel rendered = render_label(label, renderer, ++number);
          if (on_label) on_label(rendered);
        }) {}

  LabelObserver on_label;
  Renderer renderer;
  int number = 0;
  Printer printer;
};

Emulator::Emulator(const Config &config, LabelObserver on_label)
    : state_(std::make_unique<State>(config, std::move(on_label))) {}

Emulator::~Emulator() = default;

std::string Emulator::feed(std::span<const std::uint8_t> bytes) {
  return state_->printer.feed(bytes);
}

std::string Emulator::end_of_stream() {
  return state_->printer.end_of_stream();
}

int Emulator::labels_done() const {
  return state_->printer.labels_done();
}

std::vector<RenderedLabel> render_stream(std::span<const std::uint8_t> bytes,
                                         const Config &config) {
  std::vector<RenderedLabel> labels;
  Emulator printer(
      config, [&](const RenderedLabel &label) { labels.push_back(label); });
  // The answers are dropped here; the labels arrive through the callback, which copies each one.
  printer.feed(bytes);
  printer.end_of_stream();
  return labels;
}

}  // namespace pelu::emu
