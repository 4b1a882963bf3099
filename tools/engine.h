// The label engine's handles, owned, and its failures as the tool's.
#ifndef PELU_TOOL_ENGINE_H
#define PELU_TOOL_ENGINE_H

#include <memory>

#include "pelu_label.h"

namespace pelu::cli {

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
struct UriFree {
  void operator()(pelu_label_uri *uri) const { pelu_label_uri_free(uri); }
};
struct FontsFree {
  void operator()(pelu_label_fonts *fonts) const {
    pelu_label_fonts_free(fonts);
  }
};
struct BytesFree {
  void operator()(void *bytes) const { pelu_label_free_bytes(bytes); }
};

using LabelHandle = std::unique_ptr<pelu_label, LabelFree>;
using CsvHandle = std::unique_ptr<pelu_label_csv, CsvFree>;
using BatchHandle = std::unique_ptr<pelu_label_batch, BatchFree>;
using PreviewHandle = std::unique_ptr<pelu_label_preview, PreviewFree>;
using UriHandle = std::unique_ptr<pelu_label_uri, UriFree>;
using FontsHandle = std::unique_ptr<pelu_label_fonts, FontsFree>;

// `handle`, or the engine's failure thrown when it is NULL.
template <typename Handle, typename Raw>
Handle engine_handle(Raw *raw);

// Throws the engine's failure when `result` is one.
void engine_check(int result);

}  // namespace pelu::cli

#include "failure.h"

namespace pelu::cli {

template <typename Handle, typename Raw>
Handle engine_handle(Raw *raw) {
  if (raw == nullptr) throw_engine_failure();
  return Handle(raw);
}

}  // namespace pelu::cli

#endif
