// The engine's handles as the label tests hold them, each freed by its own
// call, and a label's stream as the tests compare it.
#ifndef PELU_TESTS_LABEL_ENGINE_HANDLES_H
#define PELU_TESTS_LABEL_ENGINE_HANDLES_H

#include <cstddef>
#include <memory>
#include <string>

#include "pelu_label.h"

struct LabelFree {
  void operator()(pelu_label *label) const { pelu_label_free(label); }
};
struct CsvFree {
  void operator()(pelu_label_csv *csv) const { pelu_label_csv_free(csv); }
};
struct BatchFree {
  void operator()(pelu_label_batch *batch) const {
    pelu_label_batch_free(batch);
  }
};
struct PreviewFree {
  void operator()(pelu_label_preview *preview) const {
    pelu_label_preview_free(preview);
  }
};
struct FontsFree {
  void operator()(pelu_label_fonts *fonts) const {
    pelu_label_fonts_free(fonts);
  }
};

using Label = std::unique_ptr<pelu_label, LabelFree>;
using Preview = std::unique_ptr<pelu_label_preview, PreviewFree>;

// The label's whole command stream, or "refused: " and the engine's message.
inline std::string bytes_of(pelu_label *label) {
  unsigned char *bytes = nullptr;
  std::size_t length = 0;
  if (pelu_label_bytes_alloc(label, &bytes, &length) != PELU_LABEL_OK)
    return "refused: " + std::string(pelu_label_error_message());
  std::string stream(reinterpret_cast<char *>(bytes), length);
  pelu_label_free_bytes(bytes);
  return stream;
}

#endif
