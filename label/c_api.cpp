// The C interface of the label engine: a thin skin over the C++ code. Every
// entry catches what the code throws and keeps it as the thread's last
// failure; no exception leaves.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelu.h"
#include "pelu_label.h"
#include "src/barcode_data.h"
#include "src/bounded_file.h"
#include "src/csv_rows.h"
#include "src/draft.h"
#include "src/errors.h"
#include "src/fields.h"
#include "src/font_catalog.h"
#include "src/label.h"
#include "src/label_json.h"
#include "src/png_image.h"
#include "src/qr_size.h"
#include "src/quote.h"
#include "src/render.h"
#include "src/schema.h"
#include "src/stock.h"
#include "src/uri.h"
#include "src/values.h"

namespace core = pelu::label;
using nlohmann::json;

// Two kinds of label share this record. With `document` set, `checked` is a cache: setters reset
// it and checked() rebuilds it from the document, the row, the caller's values and the settings.
// Without a document (a label built by calls, or a batch's row) `checked` is filled once, at
// creation, and must not be reset, because filled_label() reads the document and nothing else
// could remake it. Code that resets `checked` therefore tests for a document first.
struct pelu_label {
  core::LabelSource source;
  // A label read from JSON keeps its document and is checked anew once its
  // fields change; one built by calls is its checked label from the start.
  std::optional<json> document;
  core::FieldValues values;      // set by the caller
  // Replaced whole by pelu_label_fill_row, so nothing of an earlier row lingers. On a name in both
  // maps, `values` wins.
  core::FieldValues row_values;  // of the CSV row filled last
  std::string row_context;       // "batch.csv row 3: ", for messages
  bool use_samples = false;
  std::map<std::string, int> settings;  // set by the caller, over the file's
  // Read once, when the JSON is read. A label built by calls and a batch's row leave it empty, so
  // a run made from them has no counters or dates.
  core::ChangingValues changing;        // the file's counters and dates
  std::map<std::string, long long> counter_starts;  // set by the caller
  std::optional<core::AsOf> as_of;                  // none: the clock
  // The checked label; when its copies differ, its first copy alone, the
  // others in `more`, one label of one copy each.
  std::optional<core::Label> checked;
  // Refilled together with `checked`, so call checked() before looking at it. Empty when a single
  // copy is asked for, even if the copies would differ.
  std::vector<core::Label> more;
  // Tells how to read the number of copies: when true, `checked` stands for one copy and `more`
  // holds the rest; when false, `checked` carries the full number in its own `copies`.
  bool copies_differ = false;
  // Where the run's counters stood after this label's last copy. In a batch that is the state
  // after this row, not after the whole batch.
  std::vector<core::CounterEnd> counter_ends;
  // The changing values of the first copy, to know when the clock has
  // moved on to other dates.
  core::FieldValues first_values;
};

// Column names and values are handed out as pointers into this table, so they last until the
// handle is freed.
struct pelu_label_csv {
  core::CsvTable table;
};

// Owns its labels. The vector gets its full size before the first row is filled and does not grow
// later, so the pointers from pelu_label_batch_label stay good until the batch is freed.
struct pelu_label_batch {
  std::vector<pelu_label> labels;
};

// Keeps its own copy of the label as it was drawn. The caller may change or free the label
// afterwards, and the boxes, worked out later, still match the picture.
struct pelu_label_preview {
  core::Label label;
  core::Preview preview;
  // Drawn on the first question, as each element is rendered alone.
  mutable std::optional<std::vector<std::optional<core::ElementBox>>> boxes;
  // A list apart from the label's own, so that edge warnings found while rendering do not show up
  // in pelu_label_warning.
  std::vector<std::string> warnings;  // the label's, then the renderer's
};

struct pelu_label_uri {
  core::PrinterUri parsed;
};

// The catalogue as it was when listed. The strings returned for a font belong to this list and go
// with it.
struct pelu_label_fonts {
  std::vector<core::CatalogFont> fonts;
};

namespace {

// Leads messages where no file gives a name: labels and elements made by calls, and JSON text read
// without a name.
constexpr char kCalledLabel[] = "label";
// The most bytes given to one sendbuf call. When whole blocks are taken, a stream of 150000 bytes
// goes out as 65536, 65536 and 18928.
constexpr std::size_t kSendChunk = 64 * 1024;

// Plain data, as errno is: nothing to construct or destroy per thread.
constexpr std::size_t kMessageCapacity = 4096;

// The capacity counts the closing NUL, so at most 4095 bytes of a message are kept.
struct LastError {
  int code = PELU_LABEL_OK;
  char message[kMessageCapacity] = {};
};

// Each thread sees its own failures. A call that succeeds leaves the record alone, so an old
// failure stays until the next one or until pelu_label_clear_error; judge a call by its return
// value, not by this record.
thread_local LastError last_error;

// Keeps `message` whole, or cut before a UTF-8 character that does not fit.
int fail(int code, const std::string &message) {
  std::size_t length = std::min(message.size(), kMessageCapacity - 1);
  if (length < message.size()) {
    // message[length] is the first byte dropped. If it is a UTF-8 continuation byte (10xxxxxx),
    // the cut lies inside a character and moves back to its lead byte. For a three-byte character
    // at 4094 to 4096, length starts at 4095, steps back to 4094, finds the lead byte and stops,
    // so the whole character is left out.
    while (length > 0 &&
           (static_cast<unsigned char>(message[length]) & 0xc0) == 0x80)
      --length;
  }
  last_error.code = code;
  std::memcpy(last_error.message, message.data(), length);
  last_error.message[length] = '\0';
  return code;
}

// A type of its own so that guarded() can report PELU_LABEL_ERR_PRINTER rather than the general
// system error.
class PrinterRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Lets a caller tell a buffer to enlarge from bad input: guarded() turns it into
// PELU_LABEL_ERR_BUFFER. The throwers have already stored the needed size, or the bitmap's width
// and rows, when it is thrown.
class BufferTooSmall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs `work`, turning what it throws into the thread's last failure.
template <typename Work>
int guarded(Work &&work) {
  // The order of the handlers matters. PrinterRefusal, BufferTooSmall and std::bad_alloc all
  // derive from std::exception, so the general handler has to come last or it would take them and
  // lose their codes.
  try {
    work();
    return PELU_LABEL_OK;
  } catch (const core::InputError &error) {
    return fail(PELU_LABEL_ERR_INPUT, error.what());
  } catch (const PrinterRefusal &error) {
    return fail(PELU_LABEL_ERR_PRINTER, error.what());
  } catch (const BufferTooSmall &error) {
    return fail(PELU_LABEL_ERR_BUFFER, error.what());
  } catch (const std::bad_alloc &) {
    return fail(PELU_LABEL_ERR_SYSTEM,
                "out of memory; give a smaller label file or batch");
  } catch (const std::exception &error) {
    return fail(PELU_LABEL_ERR_SYSTEM, error.what());
  }
}

// A handle made by `make`, or NULL with the reason.
template <typename Handle, typename Make>
Handle *made(Make &&make) {
  Handle *handle = nullptr;
  // The handle is released as the last step inside guarded(). If `make` throws, its unique_ptr
  // frees the half-built object and `handle` is still NULL.
  guarded([&] { handle = make().release(); });
  return handle;
}

void require(const void *pointer, const char *what) {
  // `what` starts the message, as in "the label is NULL", so pass a noun phrase that reads well
  // there.
  if (pointer == nullptr)
    throw core::InputError(std::string(what) + " is NULL");
}

std::string text_or(const char *text, const char *fallback) {
  // Only NULL takes the fallback; an empty string is a given value and is kept.
  return text != nullptr ? text : fallback;
}

void apply_setting(core::Label &made, const std::string &key, int value) {
  // No range check here: values come from setting(), which has passed them through
  // checked_setting(). A key not listed changes nothing, so a new setting needs a line here as
  // well as its public setter.
  if (key == "gap_mm") made.gap_mm = value;
  if (key == "heat") made.heat = value;
  if (key == "speed") made.speed = value;
  if (key == "copies") made.copies = value;
}

// A counter or date takes its value from the run alone.
void refuse_given_changing(const pelu_label &label,
                           const core::FieldValues &given) {
  // `given` is the row and the caller's values already joined, so one pass covers both sources,
  // and the message names both.
  for (const auto &[name, value] : given) {
    if (label.changing.has(name))
      throw core::InputError(label.source.name + ": field {{" + name +
                             "}} is the label's own counter or date; leave " +
                             name + " out of --set and the CSV columns");
  }
}

// The label's document checked with its fields, samples, settings and the
// run's next changing values, the values of `row` under the caller's own.
core::Label filled_label(const pelu_label &label, const core::FieldValues &row,
                         core::FieldValues changing) {
  // Precedence is set by order: the row first, then the caller's values written over it. With
  // sku=A1 in the row and sku=B2 from pelu_label_set_field, the label is filled with B2.
  core::FieldValues filling = row;
  for (const auto &[name, value] : label.values) filling[name] = value;
  // Must come before the merge. Merging keeps an entry that is already there, so a given value
  // would otherwise quietly take the place of the counter's or date's own.
  refuse_given_changing(label, filling);
  filling.merge(changing);
  core::Label made = core::make_label(*label.document, filling, label.source,
                                      label.use_samples);
  // Applied after make_label, so the caller's settings override those of the file. They are laid
  // on again at each rebuild because the document itself is left unchanged.
  for (const auto &[key, value] : label.settings)
    apply_setting(made, key, value);
  return made;
}

// `into` given the label's copies for `row`: one label, or one label of one
// copy per copy when the copies differ. `context` leads the messages.
void fill_printout(const pelu_label &label, const core::FieldValues &row,
                   const std::string &context, core::ValueRun &run,
                   pelu_label &into) {
  try {
    // One step of the run serves the first copy. When the copies do not differ it is the only
    // step, whatever the number of copies, and the run moves on once per label.
    core::FieldValues first_values = run.next();
    core::Label first = filled_label(label, row, first_values);
    std::vector<core::Label> more;
    bool copies_differ = label.changing.differ_per_copy();
    if (copies_differ) {
      // Starts at 1 because `first` is copy 0. With copies = 3 the loop makes two more labels,
      // each from the run's next step. Then all three have copies = 1, which gives three printed
      // labels and not nine. `first.copies` is lowered only after the loop, which still counts by
      // it.
      for (int copy = 1; copy < first.copies; ++copy)
        more.emplace_back(filled_label(label, row, run.next())).copies = 1;
      first.copies = 1;
    }
    // Nothing is stored until everything has been built. checked() passes the same object as
    // `label` and `into`, so an early write would change what is still being read, and a throw
    // halfway would leave copies of two different fillings side by side.
    into.checked = std::move(first);
    into.more = std::move(more);
    into.copies_differ = copies_differ;
    // Taken after the last step of the run, so that the ends cover the extra copies too.
    into.counter_ends = run.ends();
    into.first_values = std::move(first_values);
  } catch (const core::InputError &error) {
    // Only input errors get the row's name in front; other failures pass through with their own
    // type and message. The context is empty unless a CSV row was filled in.
    throw core::InputError(context + error.what());
  }
}

core::ValueRun run_of(const pelu_label &label) {
  // A new run from the label's starts on every call. The label does not remember how far an
  // earlier run got, so checking it again gives the same counter values rather than going on from
  // the last ones.
  return core::ValueRun(label.changing, label.counter_starts, label.as_of,
                        label.source);
}

// True when dates read from the clock now read otherwise than in the
// label checked before.
bool clock_moved(const pelu_label &label) {
  // Without dates, or with a date fixed by the caller, the clock cannot change the label, and the
  // cost of a trial run is saved.
  if (label.changing.dates.empty() || label.as_of) return false;
  core::ValueRun run = run_of(label);
  // Compares the first step of a fresh run with the one kept at the last check. Counters are in
  // both, but they start at the same values, since setting a start drops the checked label; a
  // difference therefore comes from the dates.
  return run.next() != label.first_values;
}

// The label checked, its fields filled: at once for a label built by
// calls, anew after a change (or a new day on the clock of its dates) for
// one read from JSON.
const core::Label &checked(pelu_label *label) {
  require(label, "the label");
  // The order of the tests matters: `first_values` has a meaning only once a label was checked,
  // and only a label with a document can be made again after the reset.
  if (label->document && label->checked && clock_moved(*label))
    label->checked.reset();
  if (!label->checked) {
    // If this throws, `checked` stays empty and the next call tries again, so a caller can supply
    // a missing field and carry on with the same label.
    core::ValueRun run = run_of(*label);
    fill_printout(*label, label->row_values, label->row_context, run, *label);
  }
  // The reference, and any string taken from it, is good until the label is changed or checked
  // anew. Callers in this code use it at once or copy it.
  return *label->checked;
}

// The label's stream, its first copy's label and the others after it.
std::string stream_of(pelu_label *label) {
  // checked() has to run before the loop, as it is what fills `more`.
  const core::Label &made = checked(label);
  std::string stream, copy, problem;
  if (!core::draft_label(made, stream, problem))
    throw core::InputError(problem);
  for (const core::Label &next : label->more) {
    if (!core::draft_label(next, copy, problem))
      throw core::InputError(problem);
    stream += copy;
  }
  return stream;
}

void copy_out(const std::string &stream, void *buffer, std::size_t capacity,
              std::size_t *length) {
  // Written before the size check, so a caller can ask for the size first. For a stream of 1200
  // bytes and a capacity of 1000, *length becomes 1200, the call fails with PELU_LABEL_ERR_BUFFER
  // and the buffer is not touched.
  if (length != nullptr) *length = stream.size();
  if (capacity < stream.size() || (buffer == nullptr && !stream.empty()))
    throw BufferTooSmall("the label's stream needs " +
                         std::to_string(stream.size()) + " bytes");
  // An empty stream is accepted with a NULL buffer, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (!stream.empty()) std::memcpy(buffer, stream.data(), stream.size());
}

// The counter `name` of a label read from JSON; NULL: its only one.
const core::Counter &counter_named(const pelu_label &label, const char *name) {
  const auto &counters = label.changing.counters;
  if (!label.document)
    throw core::InputError(
        label.source.name +
        ": counters start on the label read from a file, not on a batch's "
        "label or one made by calls");
  // NULL is enough only when there is exactly one counter. With none or several it falls through,
  // and the loop gathers the names for the message.
  if (name == nullptr && counters.size() == 1) return counters.front();
  std::string names;
  for (const core::Counter &counter : counters) {
    if (name != nullptr && counter.name == name) return counter;
    names += (names.empty() ? "" : ", ") + counter.name;
  }
  // Tested before the last message, which ends in a list of names and would have nothing to list.
  if (counters.empty())
    throw core::InputError(label.source.name +
                           ": the label has no counters; add \"counters\" "
                           "to the label file");
  throw core::InputError(label.source.name + ": " +
                         (name == nullptr
                              ? std::string("the label has several counters")
                              : "no counter " + core::in_quotes(name)) +
                         "; name one of " + names);
}

// An element added by a call, to a label built by calls.
void add(pelu_label *label, const json &element,
         const core::ImageInput *image = nullptr) {
  require(label, "the label");
  if (label->document)
    throw core::InputError(
        label->source.name +
        ": elements are added by calls to labels made with pelu_label_new; "
        "add them to the label file instead");
  // The label has no document here, so `checked` was filled when the label was made and can be
  // dereferenced. The new element goes straight into it.
  core::add_element(*label->checked, element, label->source, image);
}

// Shared by the four public setters. The value goes into `settings` for later rebuilds and, where
// possible, straight into the checked label too, so that changing the heat does not cost a new
// check.
int setting(pelu_label *label, const char *key, int value) {
  return guarded([&] {
    require(label, "the label");
    // Comes before anything is stored: a refused value throws here and leaves the label as it was.
    // The value returned by the check is the one kept.
    value = core::checked_setting(key, value, label->source);
    // A batch's row keeps no document to make its copies anew from.
    if (!label->document && label->copies_differ &&
        std::string(key) == "copies")
      throw core::InputError(
          label->source.name +
          ": the copies of a batch's label with counters or dates per label "
          "are set on the label the batch is made from");
    // Kept even when no checked label exists yet; filled_label() applies it when one is made.
    label->settings[key] = value;
    // Here the number of copies decides how many labels exist: going from 2 to 5 needs three more,
    // each with its own counter values. The label is dropped and made anew at the next check.
    if (label->document && label->copies_differ) {
      label->checked.reset();
      return;
    }
    if (label->checked) apply_setting(*label->checked, key, value);
    // The labels in `more` are separate objects. Without this a new heat or speed would reach the
    // first copy alone.
    for (core::Label &next : label->more) apply_setting(next, key, value);
  });
}

std::unique_ptr<pelu_label> built_label(json document) {
  auto label = std::make_unique<pelu_label>();
  label->source = {kCalledLabel, std::filesystem::current_path()};
  // Checked at once, so bad dimensions fail the call that makes the label and the caller gets
  // NULL, not a label that fails later.
  label->checked =
      core::make_label(std::move(document), {}, label->source, false);
  return label;
}

// Turns C arguments into the same JSON an image element has in a label file, so both go through
// one set of checks. Zero for width, height or threshold means "not given", and the key is left
// out.
json image_options(int x, int y, int width, int height, int dither,
                   int threshold, int invert) {
  json element = {{"type", "image"}, {"x", x}, {"y", y}};
  if (width != 0) element["width"] = width;
  if (height != 0) element["height"] = height;
  // A number that is neither constant is passed on as its text, 7 as "7", and left to the
  // element's own check to judge.
  if (dither == PELU_LABEL_FLOYD_STEINBERG)
    element["dither"] = "floyd-steinberg";
  else if (dither != PELU_LABEL_THRESHOLD)
    element["dither"] = std::to_string(dither);
  if (threshold != 0) element["threshold"] = threshold;
  element["invert"] = invert != 0;
  return element;
}

// Second half of the calls that take grey pixels or a PNG. The image is moved into shared
// ownership, so the pixels are not copied again on the way to the element.
int add_grey(pelu_label *label, int x, int y, core::GreyImage grey, int width,
             int height, int dither, int threshold, int invert) {
  return guarded([&] {
    core::ImageInput input{
        "image", std::make_shared<core::GreyImage>(std::move(grey)), {}};
    add(label, image_options(x, y, width, height, dither, threshold, invert),
        &input);
  });
}

void send_all(const std::string &stream, pelu_printer *printer) {
  // sendbuf takes no printer argument, so the record must be made the current one before the first
  // block.
  if (pelu_printer_select(printer) != 1)
    throw PrinterRefusal("the printer record is not a live record");
  // Clears what an earlier call left behind. Otherwise a failure below could be blamed on an old
  // message.
  pelu_clear_error();
  std::size_t offset = 0;
  // Advances by what was taken, not by what was offered. If USB takes 40000 of 65536 bytes, the
  // next block starts at offset 40000 and nothing is skipped or sent twice.
  while (offset < stream.size()) {
    std::size_t length = std::min(kSendChunk, stream.size() - offset);
    int result = sendbuf(stream.data() + offset, length);
    if (result == -1)
      throw PrinterRefusal(pelu_last_error() != PELU_ERR_NONE
                               ? std::string("cannot send the label: ") +
                                     pelu_error_message()
                               : std::string("cannot send the label"));
    // Over USB sendbuf may take part of the block and says how much; the
    // other routes take all of it or fail.
    offset +=
        nowConn == PELU_CONN_USB ? static_cast<std::size_t>(result) : length;
  }
}

const core::PrinterUri &parsed(const pelu_label_uri *uri) {
  // A NULL handle reads as a default-made record, so the getters need no test of their own. It is
  // static so that a string pointer taken from it stays valid after the call.
  static const core::PrinterUri kNone{};
  return uri != nullptr ? uri->parsed : kNone;
}

// The stock size at `index`, null beyond the table.
const core::StockSize *stock_at(int index) {
  auto table = core::stock_sizes();
  // The sign is tested before the cast; a negative index would otherwise turn into a huge unsigned
  // number.
  return index >= 0 && static_cast<std::size_t>(index) < table.size()
             ? &table[static_cast<std::size_t>(index)]
             : nullptr;
}

const core::CatalogFont *font_at(const pelu_label_fonts *fonts, int index) {
  // Gives null for a NULL list as well as for an index outside it, so the four font getters need a
  // single test each.
  if (fonts == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= fonts->fonts.size())
    return nullptr;
  return &fonts->fonts[static_cast<std::size_t>(index)];
}

}  // namespace

extern "C" {

int pelu_label_last_error(void) {
  return last_error.code;
}

const char *pelu_label_error_message(void) {
  // Never NULL, and empty while nothing has failed. The pointer is to the thread's one buffer, so
  // the next failure on this thread overwrites the text; copy it to keep it.
  return last_error.message;
}

void pelu_label_clear_error(void) {
  last_error.code = PELU_LABEL_OK;
  last_error.message[0] = '\0';
}

const char *pelu_label_version(void) {
  return PELU_LABEL_VERSION;
}

pelu_label *pelu_label_new(int dpi, int width_dots, int length_dots) {
  return made<pelu_label>([&] {
    // The size goes through the same document form as a label file. The empty "elements" array
    // gives a label that the add calls then fill one by one.
    return built_label({{"dpi", dpi},
                        {"width_dots", width_dots},
                        {"length_dots", length_dots},
                        {"elements", json::array()}});
  });
}

pelu_label *pelu_label_new_mm(int dpi, double width_mm, double length_mm) {
  return made<pelu_label>([&] {
    return built_label({{"dpi", dpi},
                        {"width_mm", width_mm},
                        {"length_mm", length_mm},
                        {"elements", json::array()}});
  });
}

pelu_label *pelu_label_read_file(const char *path) {
  return made<pelu_label>([&] {
    require(path, "the label file's path");
    auto label = std::make_unique<pelu_label>();
    std::string name = path;
    // For "-" there is no parent folder to take, so the working directory stands in. For a path
    // such as "labels/box.json" the directory is "labels".
    if (name == "-")
      label->source = {"standard input", std::filesystem::current_path()};
    else
      label->source = {core::escaped(name, 256),
                       std::filesystem::path(name).parent_path()};
    // Read but not yet checked as a label: the caller has still to set its fields, so make_label
    // waits for the first call that needs the checked label. A missing value shows up there, not
    // here.
    label->document = core::read_label_file(name);
    core::read_samples(*label->document, label->source);
    label->changing =
        core::read_changing_values(*label->document, label->source);
    return label;
  });
}

pelu_label *pelu_label_read_string(const char *text, size_t length,
                                   const char *name, const char *directory) {
  return made<pelu_label>([&] {
    require(text, "the label's JSON text");
    auto label = std::make_unique<pelu_label>();
    label->source = {text_or(name, kCalledLabel),
                     directory != nullptr ? std::filesystem::path(directory)
                                          : std::filesystem::current_path()};
    // Tested before the text is copied and parsed, so an oversized length costs no memory. The
    // length is explicit, and the text needs no closing NUL.
    if (length > core::kMaxLabelFileBytes)
      throw core::InputError(label->source.name +
                             ": the label is larger than " +
                             core::size_text(core::kMaxLabelFileBytes));
    label->document =
        core::parse_label_json(std::string(text, length), label->source.name);
    core::read_samples(*label->document, label->source);
    label->changing =
        core::read_changing_values(*label->document, label->source);
    return label;
  });
}

void pelu_label_free(pelu_label *label) {
  // For labels made by the new and read calls; NULL does nothing. A label from
  // pelu_label_batch_label is an element of the batch's vector and must not be passed here.
  delete label;
}

int pelu_label_set_gap_mm(pelu_label *label, int gap_mm) {
  return setting(label, "gap_mm", gap_mm);
}

int pelu_label_set_heat(pelu_label *label, int heat) {
  return setting(label, "heat", heat);
}

int pelu_label_set_speed(pelu_label *label, int speed) {
  return setting(label, "speed", speed);
}

int pelu_label_set_copies(pelu_label *label, int copies) {
  return setting(label, "copies", copies);
}

int pelu_label_set_field(pelu_label *label, const char *name,
                         const char *value) {
  return guarded([&] {
    require(label, "the label");
    require(name, "the field name");
    require(value, "the field value");
    // A second call with the same name replaces the value. The text is copied into the map, so the
    // caller's string need not outlive the call.
    label->values[name] = value;
    // A label without a document keeps its checked label: it could not be made again. For such a
    // label the value is stored without changing what is printed.
    if (label->document) label->checked.reset();
  });
}

int pelu_label_use_samples(pelu_label *label, int on) {
  return guarded([&] {
    require(label, "the label");
    label->use_samples = on != 0;
    if (label->document) label->checked.reset();
  });
}

size_t pelu_label_sample_count(pelu_label *label) {
  size_t count = 0;
  // A NULL label or one without a document counts as 0 with no failure recorded. If reading the
  // samples throws, the answer is 0 as well, and the last error tells the two apart.
  guarded([&] {
    if (label != nullptr && label->document)
      count = core::read_samples(*label->document, label->source).size();
  });
  return count;
}

const char *pelu_label_sample_name(pelu_label *label, size_t index) {
  if (label == nullptr || !label->document) return nullptr;
  auto found = label->document->find("samples");
  if (found == label->document->end() || index >= found->size()) return nullptr;
  auto item = found->begin();
  // JSON object iterators cannot jump, so this walks from the start, one step per sample. The
  // order is that of the document's object, the same for names and values, so equal indexes belong
  // together.
  std::advance(item, static_cast<std::ptrdiff_t>(index));
  return item.key().c_str();
}

const char *pelu_label_sample_value(pelu_label *label, size_t index) {
  // Does the range check for both getters: once a name is found, "samples" exists and the index is
  // inside it, so the lookup and the walk below cannot run past the end.
  if (pelu_label_sample_name(label, index) == nullptr) return nullptr;
  auto item = label->document->at("samples").begin();
  std::advance(item, static_cast<std::ptrdiff_t>(index));
  // NULL here can also mean a sample that is not a string; the name getter still returns its name.
  return item->is_string() ? item->get_ref<const std::string &>().c_str()
                           : nullptr;
}

int pelu_label_fill_text(const char *text, const char *const *names,
                         const char *const *values, size_t count,
                         const char *where, char **filled) {
  return guarded([&] {
    require(text, "the text");
    require(filled, "the place for the filled text");
    core::FieldValues given;
    // When a name is given twice the later value wins. With a count of 0 neither array is read, so
    // both may be NULL.
    for (std::size_t i = 0; i < count; ++i) {
      require(names[i], "a field name");
      require(values[i], "a field value");
      given[names[i]] = values[i];
    }
    // fill_fields works on a JSON value, so the text is wrapped in one and taken out again as a
    // string.
    json value = text;
    core::fill_fields(value, given, text_or(where, kCalledLabel));
    const std::string &result = value.get_ref<const std::string &>();
    // Allocated with malloc because the C caller owns the result; pelu_label_free_bytes releases
    // it. `*filled` is set only at the end, so a failure leaves the caller's pointer as it was.
    auto *copy = static_cast<char *>(std::malloc(result.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, result.c_str(), result.size() + 1);
    *filled = copy;
  });
}

int pelu_label_set_counter_start(pelu_label *label, const char *name,
                                 long long start) {
  return guarded([&] {
    require(label, "the label");
    const core::Counter &counter = counter_named(*label, name);
    // Both ends are allowed: 0 and kMaxCounterValue itself pass.
    if (start < 0 || start > core::kMaxCounterValue)
      throw core::InputError(label->source.name + ": the start of " +
                             counter.name +
                             " must be a whole number from 0 to " +
                             std::to_string(core::kMaxCounterValue) + ", not " +
                             std::to_string(start));
    // Stored under the counter's own name, not the argument, which may be NULL when the label has
    // one counter.
    label->counter_starts[counter.name] = start;
    label->checked.reset();
  });
}

int pelu_label_set_date(pelu_label *label, const char *as_of) {
  return guarded([&] {
    require(label, "the label");
    if (!label->document)
      throw core::InputError(
          label->source.name +
          ": dates are set on the label read from a file, not on a batch's "
          "label or one made by calls");
    // NULL stops here, and the label follows the clock again.
    label->as_of.reset();
    if (as_of != nullptr) label->as_of = core::parse_as_of(as_of);
    label->checked.reset();
  });
}

int pelu_label_counter_count(pelu_label *label) {
  int count = -1;
  guarded([&] {
    // The ends are a result of the check, so it must run first; after a new start or number of
    // copies they would otherwise be out of date. A failed check leaves the count at -1.
    checked(label);
    count = static_cast<int>(label->counter_ends.size());
  });
  return count;
}

int pelu_label_counter_end(pelu_label *label, int index, const char **name,
                           long long *last, const char **last_text,
                           long long *next) {
  return guarded([&] {
    checked(label);
    if (index < 0 ||
        static_cast<std::size_t>(index) >= label->counter_ends.size())
      throw core::InputError(label->source.name + ": no counter " +
                             std::to_string(index) + "; the label has " +
                             std::to_string(label->counter_ends.size()));
    const core::CounterEnd &end =
        label->counter_ends[static_cast<std::size_t>(index)];
    // Any place may be NULL. The two texts point into the label and last until it is checked anew,
    // so copy them before changing a field, a start or a date.
    if (name != nullptr) *name = end.name.c_str();
    if (last != nullptr) *last = end.last;
    if (last_text != nullptr) *last_text = end.last_text.c_str();
    if (next != nullptr) *next = end.next;
  });
}

int pelu_label_check(pelu_label *label) {
  return guarded([&] { checked(label); });
}

#define PELU_LABEL_VALUE(function, expression)  \
  int function(pelu_label *label) {             \
    int value = -1;                             \
    guarded([&] {                               \
      const core::Label &made = checked(label); \
      value = static_cast<int>(expression);     \
    });                                         \
    return value;                               \
  }

// These getters check the label first and give -1 if that fails. The sum for copies covers both
// forms: three equal copies are 3 + 0, three differing ones 1 + 2.
PELU_LABEL_VALUE(pelu_label_dpi, made.dpi)
PELU_LABEL_VALUE(pelu_label_width_dots, made.width_dots)
PELU_LABEL_VALUE(pelu_label_length_dots, made.length_dots)
PELU_LABEL_VALUE(pelu_label_copies, made.copies + label->more.size())
PELU_LABEL_VALUE(pelu_label_element_count, made.elements.size())
PELU_LABEL_VALUE(pelu_label_warning_count, made.warnings.size())
#undef PELU_LABEL_VALUE

const char *pelu_label_warning(pelu_label *label, int index) {
  const char *warning = nullptr;
  guarded([&] {
    const core::Label &made = checked(label);
    // The index is tested here, so NULL means either "no such warning" or a failed check. The text
    // belongs to the checked label and goes when that is remade.
    if (index >= 0 && static_cast<std::size_t>(index) < made.warnings.size())
      warning = made.warnings[static_cast<std::size_t>(index)].c_str();
  });
  return warning;
}

int pelu_label_add_element(pelu_label *label, const char *element_json) {
  return guarded([&] {
    require(element_json, "the element's JSON text");
    std::string text = element_json;
    // The same size limit as for a whole label file, applied before parsing.
    if (text.size() > core::kMaxLabelFileBytes)
      throw core::InputError(std::string(kCalledLabel) +
                             ": the element is larger than " +
                             core::size_text(core::kMaxLabelFileBytes));
    add(label, core::parse_label_json(text, kCalledLabel));
  });
}

int pelu_label_add_line(pelu_label *label, int x, int y, int length,
                        int thickness, int vertical) {
  return guarded([&] {
    json element = {{"type", "line"},
                    {"x", x},
                    {"y", y},
                    {"length", length},
                    {"direction", vertical ? "vertical" : "horizontal"}};
    // In the add calls a thickness, scale, size or bar width of 0 means "not given": the key is
    // left out and the element's check decides, just as for a label file without that key.
    if (thickness != 0) element["thickness"] = thickness;
    add(label, element);
  });
}

int pelu_label_add_box(pelu_label *label, int x, int y, int width, int height,
                       int thickness) {
  return guarded([&] {
    json element = {{"type", "box"},
                    {"x", x},
                    {"y", y},
                    {"width", width},
                    {"height", height}};
    if (thickness != 0) element["thickness"] = thickness;
    add(label, element);
  });
}

int pelu_label_add_text(pelu_label *label, int x, int y, const char *text,
                        const char *font, int scale_x, int scale_y, int gap,
                        int rotation) {
  return guarded([&] {
    json element = {{"type", "text"}, {"x", x},
                    {"y", y},         {"font", text_or(font, "3")},
                    {"gap", gap},     {"rotation", rotation}};
    // NULL leaves the key out, which is not the same as an empty text; the element's check sees
    // the difference.
    if (text != nullptr) element["text"] = text;
    if (scale_x != 0) element["scale_x"] = scale_x;
    if (scale_y != 0) element["scale_y"] = scale_y;
    add(label, element);
  });
}

int pelu_label_add_ttf(pelu_label *label, int x, int y, const char *text,
                       const char *font, int size_dots, double size_pt,
                       int width_dots, int rotation) {
  return guarded([&] {
    json element = {{"type", "ttf"},
                    {"x", x},
                    {"y", y},
                    {"font", text_or(font, "DejaVu Sans")},
                    {"rotation", rotation}};
    if (text != nullptr) element["text"] = text;
    // The two sizes are passed on independently. If both are set, both reach the check, which has
    // to settle the matter.
    if (size_dots != 0) element["size_dots"] = size_dots;
    if (size_pt != 0) element["size_pt"] = size_pt;
    if (width_dots != 0) element["width_dots"] = width_dots;
    add(label, element);
  });
}

int pelu_label_add_barcode(pelu_label *label, int x, int y, const char *data,
                           const char *symbology, int narrow, int wide,
                           int height, int rotation, int readable) {
  return guarded([&] {
    // The symbology falls back to "code128" when NULL. Rotation and `readable` are passed on
    // whatever their value, as 0 is a real choice for both.
    json element = {{"type", "barcode"},
                    {"x", x},
                    {"y", y},
                    {"symbology", text_or(symbology, "code128")},
                    {"rotation", rotation},
                    {"readable", readable != 0}};
    if (data != nullptr) element["data"] = data;
    if (narrow != 0) element["narrow"] = narrow;
    if (wide != 0) element["wide"] = wide;
    if (height != 0) element["height"] = height;
    add(label, element);
  });
}

int pelu_label_add_qr(pelu_label *label, int x, int y, const void *data,
                      size_t length, int module, const char *level, int mask,
                      int rotation) {
  return guarded([&] {
    // NULL is refused even with length 0; an empty code needs some non-null pointer.
    require(data, "the QR code's data");
    json element = {{"type", "qr"},
                    {"x", x},
                    {"y", y},
                    {"level", text_or(level, "M")},
                    {"mask", mask < 0 ? 8 : mask},
                    {"rotation", rotation}};
    // Bytes go as hex, so that any of them, NUL too, reach the code.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char byte = static_cast<const unsigned char *>(data)[i];
      // High half first: the byte 0x4a gives "4" and then "a". Two digits a byte is also why 2 *
      // length was reserved.
      hex += kHex[byte >> 4];
      hex += kHex[byte & 15];
    }
    // An empty code is sent as empty text under "data" rather than as empty hex.
    if (length > 0)
      element["data_hex"] = hex;
    else
      element["data"] = "";
    if (module != 0) element["module"] = module;
    add(label, element);
  });
}

int pelu_label_add_image_file(pelu_label *label, int x, int y, const char *path,
                              int width, int height, int dither, int threshold,
                              int invert) {
  return guarded([&] {
    json element =
        image_options(x, y, width, height, dither, threshold, invert);
    if (path != nullptr) element["file"] = path;
    add(label, element);
  });
}

int pelu_label_add_image_png(pelu_label *label, int x, int y, const void *png,
                             size_t length, int width, int height, int dither,
                             int threshold, int invert) {
  core::GreyImage grey;
  // Decoding and adding are guarded apart, and `grey` carries the picture from one to the other.
  // The early return below keeps the decoder's message, as adding an empty picture could replace
  // it with a less useful one.
  int result = guarded([&] {
    require(png, "the PNG's bytes");
    std::string problem;
    std::string_view bytes(static_cast<const char *>(png), length);
    if (!core::decode_png_bytes(bytes, "image", grey, problem))
      throw core::InputError(kCalledLabel + std::string(": ") + problem);
  });
  if (result != PELU_LABEL_OK) return result;
  return add_grey(label, x, y, std::move(grey), width, height, dither,
                  threshold, invert);
}

int pelu_label_add_image_grey(pelu_label *label, int x, int y,
                              const unsigned char *pixels, int pixel_width,
                              int pixel_height, size_t stride, int width,
                              int height, int dither, int threshold,
                              int invert) {
  core::GreyImage grey;
  int result = guarded([&] {
    std::string problem;
    if (!core::grey_from_pixels(pixels, pixel_width, pixel_height, stride, grey,
                                problem))
      throw core::InputError(kCalledLabel + std::string(": ") + problem);
  });
  if (result != PELU_LABEL_OK) return result;
  return add_grey(label, x, y, std::move(grey), width, height, dither,
                  threshold, invert);
}

int pelu_label_add_bitmap(pelu_label *label, int x, int y,
                          const unsigned char *bits, int width, int rows) {
  return guarded([&] {
    require(bits, "the bitmap's bits");
    // Tested before the size is worked out, since a negative width or number of rows would become
    // a huge length once unsigned.
    if (width < 1 || rows < 1)
      throw core::InputError(std::string(kCalledLabel) +
                             ": a bitmap needs a width and rows of at least 1");
    auto bitmap = std::make_shared<core::Bitmap>();
    bitmap->width = width;
    bitmap->rows = rows;
    // Rows are padded to whole bytes: a width of 20 takes (20 + 7) / 8 = 3 bytes, so 10 rows read
    // 30 bytes from `bits`. The caller must supply that many. They are copied, and the caller's
    // buffer is free after the call.
    bitmap->bits.assign(bits, bits + std::size_t(rows) * ((width + 7) / 8));
    // The grey picture is left empty and the ready bitmap given instead, so the element takes
    // these bits with no dithering options.
    core::ImageInput input{"image", {}, std::move(bitmap)};
    add(label, {{"type", "image"}, {"x", x}, {"y", y}}, &input);
  });
}

int pelu_label_png_size(const void *png, size_t length, int *width,
                        int *height) {
  return guarded([&] {
    require(png, "the PNG's bytes");
    core::ImageSize size;
    std::string problem;
    if (!core::probe_png_bytes(
            std::string_view(static_cast<const char *>(png), length), "image",
            size, problem))
      throw core::InputError(problem);
    // Either place may be NULL when only one side is wanted; on failure neither is written.
    if (width != nullptr) *width = size.width;
    if (height != nullptr) *height = size.height;
  });
}

int pelu_label_png_file_size(const char *path, int *width, int *height) {
  return guarded([&] {
    require(path, "the image's path");
    core::ImageSize size;
    std::string problem;
    if (!core::probe_png(path, size, problem)) throw core::InputError(problem);
    if (width != nullptr) *width = size.width;
    if (height != nullptr) *height = size.height;
  });
}

void pelu_label_scaled_size(int pixel_width, int pixel_height, int width,
                            int height, int *scaled_width, int *scaled_height) {
  core::ImageOptions options;
  options.width = width;
  options.height = height;
  // Source sides below 1 are raised to 1 first, so the scaling starts from a real size. This call
  // reports no failure.
  core::ImageSize size = core::scaled_size(
      {std::max(pixel_width, 1), std::max(pixel_height, 1)}, options);
  if (scaled_width != nullptr) *scaled_width = size.width;
  if (scaled_height != nullptr) *scaled_height = size.height;
}

int pelu_label_grey_to_bits(const unsigned char *pixels, int pixel_width,
                            int pixel_height, size_t stride, int width,
                            int height, int dither, int threshold, int invert,
                            unsigned char *bits, size_t capacity,
                            int *scaled_width, int *scaled_height) {
  return guarded([&] {
    core::GreyImage grey;
    std::string problem;
    if (!core::grey_from_pixels(pixels, pixel_width, pixel_height, stride, grey,
                                problem))
      throw core::InputError(problem);
    // The options pass the same checks as an image element's.
    json element =
        image_options(0, 0, width, height, dither, threshold, invert);
    // A throwaway label that exists only so that add_element can check the options and convert the
    // picture. Its sides are the largest an image may have.
    core::Label canvas;
    canvas.width_dots = canvas.length_dots = core::kMaxImageSide;
    core::ImageInput input{
        "image", std::make_shared<core::GreyImage>(std::move(grey)), {}};
    core::add_element(canvas, element, {kCalledLabel, {}}, &input);
    // The canvas started empty, so its front element is the image just added. The reference is
    // good only while `canvas` lives, which is why the bits are copied out below.
    const core::Bitmap &bitmap =
        *std::get<core::Image>(canvas.elements.front()).bitmap;
    // Given before the capacity test, so a first call with `bits` NULL fails with
    // PELU_LABEL_ERR_BUFFER but still tells the width and rows to allocate for.
    if (scaled_width != nullptr) *scaled_width = bitmap.width;
    if (scaled_height != nullptr) *scaled_height = bitmap.rows;
    if (capacity < bitmap.bits.size() || bits == nullptr)
      throw BufferTooSmall("the bits need " +
                           std::to_string(bitmap.bits.size()) + " bytes");
    std::memcpy(bits, bitmap.bits.data(), bitmap.bits.size());
  });
}

int pelu_label_bytes(pelu_label *label, void *buffer, size_t capacity,
                     size_t *length) {
  return guarded([&] {
    // Needed before `more` is looked at, because a rebuild here also refills it.
    const core::Label &made = checked(label);
    if (!label->more.empty()) {
      copy_out(stream_of(label), buffer, capacity, length);
      return;
    }
    std::size_t needed = 0;
    std::string problem;
    // This form of draft_label gives the size alone and leaves the bytes to be fetched by
    // drafted_bytes, which takes no label. Nothing else may be drafted between the two calls.
    if (!core::draft_label(made, needed, problem))
      throw core::InputError(problem);
    if (length != nullptr) *length = needed;
    if (capacity < needed || (buffer == nullptr && needed > 0))
      throw BufferTooSmall("the label's stream needs " +
                           std::to_string(needed) + " bytes");
    // Read back straight into the caller's buffer: a batch copies each
    // label's stream once.
    if (!core::drafted_bytes(static_cast<char *>(buffer), needed, problem))
      throw core::SystemError(problem);
  });
}

int pelu_label_bytes_alloc(pelu_label *label, unsigned char **bytes,
                           size_t *length) {
  return guarded([&] {
    require(bytes, "the place for the bytes");
    std::string stream = stream_of(label);
    // One byte more than needed, so that an empty stream still asks for a non-zero size and a null
    // result can only mean that memory ran out. The extra byte is not set; use the length, not a
    // NUL, to find the end.
    auto *copy = static_cast<unsigned char *>(std::malloc(stream.size() + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, stream.data(), stream.size());
    *bytes = copy;
    if (length != nullptr) *length = stream.size();
  });
}

void pelu_label_free_bytes(void *bytes) {
  // Pairs with the malloc in pelu_label_bytes_alloc and pelu_label_fill_text. NULL does nothing.
  std::free(bytes);
}

int pelu_label_print(pelu_label *label, struct pelu_printer *printer) {
  // The full stream, with its extra copies, is built before the first byte goes out, so a label
  // that fails its check sends nothing.
  return guarded([&] { send_all(stream_of(label), printer); });
}

pelu_label_preview *pelu_label_render(pelu_label *label) {
  return made<pelu_label_preview>([&] {
    auto preview = std::make_unique<pelu_label_preview>();
    // A copy, of the first copy's label alone: when the copies differ, the preview shows the first
    // one's counter values and dates.
    preview->label = checked(label);
    preview->preview = core::render_label(preview->label);
    preview->warnings = preview->label.warnings;
    for (std::string &warning : core::drawn_edge_warnings(preview->label))
      preview->warnings.push_back(std::move(warning));
    return preview;
  });
}

void pelu_label_preview_free(pelu_label_preview *preview) {
  delete preview;
}

const unsigned char *pelu_label_preview_png(const pelu_label_preview *preview,
                                            size_t *length) {
  if (preview == nullptr) return nullptr;
  if (length != nullptr) *length = preview->preview.png.size();
  return reinterpret_cast<const unsigned char *>(preview->preview.png.data());
}

const char *pelu_label_preview_report(const pelu_label_preview *preview) {
  return preview != nullptr ? preview->preview.report.c_str() : nullptr;
}

int pelu_label_preview_box(const pelu_label_preview *preview, size_t index,
                           int *x, int *y, int *width, int *height) {
  std::optional<core::ElementBox> box;
  int result = guarded([&] {
    require(preview, "the preview");
    // Worked out once and kept, even though the handle is const. If it throws, the cache stays
    // empty and the next call tries again.
    if (!preview->boxes) preview->boxes = core::element_boxes(preview->label);
    if (index < preview->boxes->size()) box = (*preview->boxes)[index];
  });
  // -1 covers three cases: a failure, an index past the last element, and an element with no box.
  // Only the first records an error, and in none are the places written.
  if (result != PELU_LABEL_OK || !box) return -1;
  if (x != nullptr) *x = box->x;
  if (y != nullptr) *y = box->y;
  if (width != nullptr) *width = box->width;
  if (height != nullptr) *height = box->height;
  return 0;
}

int pelu_label_preview_warning_count(const pelu_label_preview *preview) {
  return preview != nullptr ? static_cast<int>(preview->warnings.size()) : -1;
}

const char *pelu_label_preview_warning(const pelu_label_preview *preview,
                                       int index) {
  if (preview == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= preview->warnings.size())
    return nullptr;
  return preview->warnings[static_cast<std::size_t>(index)].c_str();
}

pelu_label_csv *pelu_label_csv_open(const char *path) {
  return made<pelu_label_csv>([&] {
    require(path, "the CSV file's path");
    auto csv = std::make_unique<pelu_label_csv>();
    csv->table = core::read_csv(path);
    return csv;
  });
}

void pelu_label_csv_free(pelu_label_csv *csv) {
  delete csv;
}

size_t pelu_label_csv_column_count(const pelu_label_csv *csv) {
  return csv != nullptr ? csv->table.columns.size() : 0;
}

const char *pelu_label_csv_column(const pelu_label_csv *csv, size_t column) {
  if (csv == nullptr || column >= csv->table.columns.size()) return nullptr;
  return csv->table.columns[column].c_str();
}

size_t pelu_label_csv_row_count(const pelu_label_csv *csv) {
  return csv != nullptr ? csv->table.rows.size() : 0;
}

const char *pelu_label_csv_value(const pelu_label_csv *csv, size_t row,
                                 const char *column) {
  // Rows count from 0 below the header. NULL means there is no such row or column; an empty cell
  // held in the row gives an empty string instead.
  if (csv == nullptr || column == nullptr || row >= csv->table.rows.size())
    return nullptr;
  const auto &values = csv->table.rows[row].values;
  auto found = values.find(column);
  return found != values.end() ? found->second.c_str() : nullptr;
}

int pelu_label_csv_line(const pelu_label_csv *csv, size_t row) {
  if (csv == nullptr || row >= csv->table.rows.size()) return -1;
  return csv->table.rows[row].line;
}

int pelu_label_fill_row(pelu_label *label, const pelu_label_csv *csv,
                        size_t row) {
  return guarded([&] {
    require(label, "the label");
    require(csv, "the CSV file");
    // The index counts from 0 but the message from 1: with 5 rows, index 5 is refused as "no row 6
    // below the header".
    if (row >= csv->table.rows.size())
      throw core::InputError(csv->table.name + ": no row " +
                             std::to_string(row + 1) + " below the header");
    if (!label->document)
      throw core::InputError(
          label->source.name +
          ": a label made by calls has no fields to fill from a CSV row");
    const core::CsvRow &values = csv->table.rows[row];
    // Copied, so the CSV handle may be freed before the label is checked. Values from
    // pelu_label_set_field stay and still win over the row's.
    label->row_values = values.values;
    // Kept for later, since this call does not check the label: a bad value in the row is reported
    // by the next call that needs the checked label, with this text in front.
    label->row_context =
        csv->table.name + " row " + std::to_string(values.row) + ": ";
    label->checked.reset();
  });
}

pelu_label_batch *pelu_label_batch_new(pelu_label *label,
                                       const pelu_label_csv *csv) {
  return made<pelu_label_batch>([&] {
    require(label, "the label");
    require(csv, "the CSV file");
    if (!label->document)
      throw core::InputError(
          label->source.name +
          ": a label made by calls has no fields to fill from a CSV row");
    auto batch = std::make_unique<pelu_label_batch>();
    // Sized once, before any row is filled; see the pointers handed out by pelu_label_batch_label.
    batch->labels.resize(csv->table.rows.size());
    // A row's label holds its checked label alone: it is never filled
    // again, and a batch of many rows keeps no more than it needs. Its
    // counters go on from the row before.
    core::ValueRun run = run_of(*label);
    // One run serves the whole batch. With two differing copies a row, the first row takes steps
    // one and two of the run, the second row steps three and four. A row that fails ends the
    // batch: the labels made so far are freed and the message names the row. The template label
    // itself is not changed.
    for (std::size_t row = 0; row < csv->table.rows.size(); ++row) {
      const core::CsvRow &values = csv->table.rows[row];
      // The source is all that is copied besides the results, as its name leads later messages.
      // With no document, calls that need one refuse this label.
      batch->labels[row].source = label->source;
      fill_printout(
          *label, values.values,
          csv->table.name + " row " + std::to_string(values.row) + ": ", run,
          batch->labels[row]);
    }
    return batch;
  });
}

void pelu_label_batch_free(pelu_label_batch *batch) {
  delete batch;
}

size_t pelu_label_batch_count(const pelu_label_batch *batch) {
  return batch != nullptr ? batch->labels.size() : 0;
}

pelu_label *pelu_label_batch_label(pelu_label_batch *batch, size_t index) {
  if (batch == nullptr || index >= batch->labels.size()) return nullptr;
  return &batch->labels[index];
}

const char *pelu_label_symbology_name(size_t index) {
  // NULL past the end, so a caller can list the symbologies by counting up from 0 until it gets
  // NULL.
  const core::Symbology *symbology = core::symbology_at(index);
  return symbology != nullptr ? symbology->name : nullptr;
}

const char *pelu_label_symbology_data(size_t index) {
  const core::Symbology *symbology = core::symbology_at(index);
  return symbology != nullptr ? symbology->what : nullptr;
}

int pelu_label_symbology_lengths(size_t index, size_t *shortest,
                                 size_t *longest, int *check_digit) {
  std::size_t low = 0, high = 0;
  bool check = false;
  // For an unknown index the call gives -1 and leaves the caller's places as they were; it records
  // no failure.
  if (!core::symbology_lengths(index, low, high, check)) return -1;
  if (shortest != nullptr) *shortest = low;
  if (longest != nullptr) *longest = high;
  if (check_digit != nullptr) *check_digit = check ? 1 : 0;
  return 0;
}

int pelu_label_barcode_check(const char *symbology, const char *data) {
  return guarded([&] {
    require(symbology, "the symbology");
    require(data, "the barcode's data");
    const core::Symbology *found = core::find_symbology(symbology);
    if (found == nullptr)
      throw core::InputError(core::in_quotes(symbology) + " is not one of " +
                             core::symbology_names());
    // An empty problem means the data fits the symbology; otherwise its text becomes the thread's
    // last error.
    std::string problem = core::barcode_problem(*found, data);
    if (!problem.empty()) throw core::InputError(problem);
  });
}

int pelu_label_qr_version(size_t bytes, char level) {
  return core::qr_version(bytes, level);
}

size_t pelu_label_qr_capacity(int version, char level) {
  return core::qr_capacity(version, level);
}

int pelu_label_stock_count(void) {
  return static_cast<int>(core::stock_sizes().size());
}

const char *pelu_label_stock_name(int index) {
  const core::StockSize *stock = stock_at(index);
  return stock != nullptr ? stock->name : nullptr;
}

double pelu_label_stock_width_mm(int index) {
  const core::StockSize *stock = stock_at(index);
  // -1 cannot be mistaken for a size, so it marks an index outside the table.
  return stock != nullptr ? stock->width_mm() : -1;
}

double pelu_label_stock_length_mm(int index) {
  const core::StockSize *stock = stock_at(index);
  return stock != nullptr ? stock->length_mm() : -1;
}

const char *pelu_label_stock_description(int index) {
  const core::StockSize *stock = stock_at(index);
  return stock != nullptr ? stock->description : nullptr;
}

const char *pelu_label_limit_name(size_t index) {
  auto table = core::limits();
  return index < table.size() ? table[index].name : nullptr;
}

long long pelu_label_limit_value(size_t index) {
  auto table = core::limits();
  // -1 marks the end here as well, but pelu_label_limit_name returning NULL is the plainer sign
  // when walking the table.
  return index < table.size() ? table[index].value : -1;
}

const char *pelu_label_schema(void) {
  const char *text = nullptr;
  guarded([&] {
    // Made once; a failed first try is tried again on the next call.
    static const std::string schema = core::schema_json();
    // Points into a string kept for the life of the program, so the caller neither frees nor
    // copies it.
    text = schema.c_str();
  });
  return text;
}

pelu_label_uri *pelu_label_uri_parse(const char *uri) {
  return made<pelu_label_uri>([&] {
    require(uri, "the printer URI");
    auto parsed = std::make_unique<pelu_label_uri>();
    parsed->parsed = core::parse_printer_uri(uri);
    return parsed;
  });
}

void pelu_label_uri_free(pelu_label_uri *uri) {
  delete uri;
}

int pelu_label_uri_kind(const pelu_label_uri *uri) {
  // The one URI getter that tells a NULL handle apart, with -1; the others answer from the
  // default-made record.
  return uri != nullptr ? static_cast<int>(uri->parsed.kind) : -1;
}

const char *pelu_label_uri_host(const pelu_label_uri *uri) {
  return parsed(uri).host.c_str();
}

int pelu_label_uri_ipv6(const pelu_label_uri *uri) {
  return parsed(uri).ipv6_literal ? 1 : 0;
}

int pelu_label_uri_port(const pelu_label_uri *uri) {
  return parsed(uri).port;
}

int pelu_label_uri_vendor_id(const pelu_label_uri *uri) {
  return parsed(uri).vendor_id;
}

int pelu_label_uri_product_id(const pelu_label_uri *uri) {
  return parsed(uri).product_id;
}

const char *pelu_label_uri_path(const pelu_label_uri *uri) {
  return parsed(uri).path.c_str();
}

pelu_label_fonts *pelu_label_fonts_list(void) {
  return made<pelu_label_fonts>([] {
    auto list = std::make_unique<pelu_label_fonts>();
    // Taken afresh on each call. An empty catalogue gives a list with a count of 0, while a
    // failure gives NULL, which also counts as 0.
    list->fonts = core::font_catalog();
    return list;
  });
}

void pelu_label_fonts_free(pelu_label_fonts *fonts) {
  delete fonts;
}

int pelu_label_fonts_count(const pelu_label_fonts *fonts) {
  return fonts != nullptr ? static_cast<int>(fonts->fonts.size()) : 0;
}

const char *pelu_label_fonts_family(const pelu_label_fonts *fonts, int index) {
  const core::CatalogFont *font = font_at(fonts, index);
  return font != nullptr ? font->family.c_str() : nullptr;
}

const char *pelu_label_fonts_style(const pelu_label_fonts *fonts, int index) {
  const core::CatalogFont *font = font_at(fonts, index);
  return font != nullptr ? font->style.c_str() : nullptr;
}

const char *pelu_label_fonts_file(const pelu_label_fonts *fonts, int index) {
  const core::CatalogFont *font = font_at(fonts, index);
  return font != nullptr ? font->file.c_str() : nullptr;
}

const char *pelu_label_fonts_scripts(const pelu_label_fonts *fonts, int index) {
  const core::CatalogFont *font = font_at(fonts, index);
  return font != nullptr ? font->scripts.c_str() : nullptr;
}

const char *pelu_label_font_script_name(size_t index) {
  return core::font_script_name(index);
}

}  // extern "C"
