// The emulated printer as a library: feed it the byte stream a client sends
// and get every label back as PNG bytes and a JSON report. pelu-emu serves
// this on TCP; `pelu preview` renders label files offline with it.
//
//   pelu::emu::Emulator printer({}, [](const pelu::emu::RenderedLabel &l) {
//     save(l.png);  // or whatever the caller does with it
//   });
//   printer.feed(bytes);     // any pieces, as they come
//   printer.end_of_stream(); // renders drawn content still pending
//
// Or, for a whole stream at once: render_stream(bytes).
#ifndef PELU_EMULATOR_H
#define PELU_EMULATOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pelu::emu {

// The printer's fixed settings; the label length changes with "^Q" lines.
struct Config {
  int dpi = 203;
  double width_mm = 104;
  int length_mm = 76;  // until a "^Q" line sets it
};

// One finished label.
struct RenderedLabel {
  int number = 0;          // 1 for the first label of the printer
  std::string image_name;  // label-NNNN.png, as the JSON report names it
  int width_dots = 0, height_dots = 0;
  std::vector<std::uint8_t> png;      // 1-bit greyscale, black dots as 0
  std::string json;                   // the report (see emulator/README.md)
  std::vector<std::string> warnings;  // the label's, also in the report
  std::string error;  // set (and png empty) when the PNG could not be made
};

// Called once per label, on the thread that fed the bytes, before the next
// byte is read: copy what is needed and return quickly.
using LabelObserver = std::function<void(const RenderedLabel &label)>;

class Emulator {
 public:
  explicit Emulator(const Config &config = {}, LabelObserver on_label = {});
  ~Emulator();
  Emulator(const Emulator &) = delete;
  Emulator &operator=(const Emulator &) = delete;

  // Bytes from the client; returns what the printer answers (status).
  std::string feed(std::span<const std::uint8_t> bytes);
  // The client closed: drawn content pending is rendered; returns the
  // answers still due to this client.
  std::string end_of_stream();

  int labels_done() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every label of one whole stream, as if one client had sent it and closed.
std::vector<RenderedLabel> render_stream(std::span<const std::uint8_t> bytes,
                                         const Config &config = {});

}  // namespace pelu::emu

#endif
