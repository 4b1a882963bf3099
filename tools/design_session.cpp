/*
 * Keeps one label under design and answers the page's requests about it. The constructor loads the
 * file, or starts an empty or stock label, and opens the optional CSV file; state hands these to
 * the page. Render, rows, save and print take the whole edited label, have the engine read it anew
 * and fill its fields, and reply in JSON. Between requests, loaded_ and disk_ stand for the file
 * as last loaded or saved, so that save can keep its key order and notice other writers, while
 * named_files_ follows the latest render and limits what named_file gives out.
 */
#include "design_session.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "bounded_file.h"
#include "commands.h"
#include "design_schema.h"
#include "destination.h"
#include "label_output.h"
#include "print_server.h"
#include "engine.h"
#include "failure.h"
#include "pelu.h"
#include "pelu_label.h"
#include "quote.h"

namespace pelu::cli {

using nlohmann::json;
using nlohmann::ordered_json;
namespace {

constexpr std::size_t kMaxLabelBytes = 4 * label::kMebibyte;

std::string base64(const unsigned char *bytes, std::size_t length) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((length + 2) / 3 * 4);
  // Three bytes make 24 bits, cut into four digits of six. The two bytes "Ma" (0x4d 0x61) become
  // group 0x4d6100, whose digits 19, 22 and 4 are T, W and E; the missing third byte turns the
  // last digit into '=', giving "TWE=".
  for (std::size_t i = 0; i < length; i += 3) {
    std::uint32_t group = std::uint32_t(bytes[i]) << 16;
    if (i + 1 < length) group |= std::uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < length) group |= bytes[i + 2];
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += i + 1 < length ? kDigits[(group >> 6) & 63] : '=';
    text += i + 2 < length ? kDigits[group & 63] : '=';
  }
  return text;
}

// The engine's last message, and the JSON pointer in it ("shipping.json:
// /elements/3/x: must be ..."), by which the page finds the control.
json engine_error() {
  std::string message = pelu_label_error_message();
  std::string pointer;
  // In the example above the colon stands at 13, so the pointer starts at 15, and the next ": " at
  // 28 ends it: 28 - 13 - 2 = 13 characters, "/elements/3/x". A message without ": /" leaves the
  // pointer empty.
  std::size_t start = message.find(": /");
  if (start != std::string::npos) {
    std::size_t end = message.find(": ", start + 2);
    pointer =
        message.substr(start + 2, end == std::string::npos ? std::string::npos
                                                           : end - start - 2);
  }
  return {{"message", message}, {"pointer", pointer}};
}

// Bytes that are no UTF-8 (a CSV file in Latin-1) become U+FFFD rather
// than failing the reply.
template <typename Json>
std::string json_text(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply json_reply(const json &body, unsigned status = 200) {
  Reply reply;
  reply.status = status;
  reply.body = json_text(body);
  return reply;
}

// For requests turned down without an engine message. The text is in "message" at the top level,
// whereas engine failures in render and save put it in "error" together with the pointer.
Reply refusal(const std::string &message, unsigned status = 400) {
  return json_reply({{"ok", false}, {"message", message}}, status);
}

// JSON text nested at most a few levels deeper than a label file may be
// (the engine says so then): what is read is written out again, and
// deeper nesting would exhaust the stack doing it. Nothing when it is no
// JSON object.
std::optional<ordered_json> object_of(const std::string &text) {
  constexpr int kDeepest = 70;
  bool too_deep = false;
  ordered_json::parser_callback_t depth_check =
      [&too_deep](int depth, ordered_json::parse_event_t, ordered_json &) {
        // Returning false only drops a value and the parser goes on, so the flag keeps dropping
        // and is tested afterwards: what is left could still look like a good object.
        if (depth > kDeepest) too_deep = true;
        return !too_deep;
      };
  ordered_json value = ordered_json::parse(text, depth_check, false);
  if (too_deep || value.is_discarded() || !value.is_object())
    return std::nullopt;
  return value;
}

// -1 for a missing row or one that is no integer; fill takes that as a wish for the sample values.
long long row_of(const ordered_json &request) {
  auto row = request.find("row");
  if (row == request.end() || !row->is_number_integer()) return -1;
  return row->get<long long>();
}

// Keys the file had first, in its order; then new ones in the format's
// order; then any others as given.
ordered_json in_stable_order(const ordered_json &given, const ordered_json *old,
                             const std::vector<std::string> &documented) {
  if (!given.is_object()) return given;
  // With a file ordered b, a, an edit given as a, c, b and the documented order c, a, the result
  // is b, a, c. Keys the edit dropped are not brought back, and the later passes skip what an
  // earlier one placed.
  ordered_json result = ordered_json::object();
  if (old != nullptr && old->is_object())
    for (const auto &[key, value] : old->items())
      if (given.contains(key)) result[key] = given[key];
  for (const std::string &key : documented)
    if (given.contains(key) && !result.contains(key)) result[key] = given[key];
  for (const auto &[key, value] : given.items())
    if (!result.contains(key)) result[key] = value;
  return result;
}

// The element of the loaded file an edited element came from, when the
// page says so and it is still of the same type.
const ordered_json *origin_of(const ordered_json &loaded,
                              const ordered_json &origins, std::size_t index,
                              const ordered_json &element) {
  // origins[i] is the position in the loaded file of the edited element i. After the second of
  // three elements is deleted, origins is [0, 2], and element 1 takes its key order from loaded
  // element 2. Anything but an integer marks an element with no origin.
  if (!origins.is_array() || index >= origins.size() ||
      !origins[index].is_number_integer())
    return nullptr;
  auto elements = loaded.find("elements");
  if (elements == loaded.end() || !elements->is_array()) return nullptr;
  long long origin = origins[index].get<long long>();
  if (origin < 0 || std::size_t(origin) >= elements->size()) return nullptr;
  const ordered_json &old = (*elements)[std::size_t(origin)];
  if (!old.is_object() || !element.is_object() ||
      old.value("type", json()) != element.value("type", json()))
    return nullptr;
  return &old;
}

ordered_json stable_label(const ordered_json &given, const ordered_json &loaded,
                          const ordered_json &origins) {
  ordered_json label = in_stable_order(given, &loaded, documented_keys(""));
  // Samples have no documented order: the file's keys come first, then new ones as given.
  if (label.contains("samples")) {
    const ordered_json *old_samples =
        loaded.contains("samples") ? &loaded["samples"] : nullptr;
    label["samples"] = in_stable_order(label["samples"], old_samples, {});
  }
  if (!label.contains("elements") || !label["elements"].is_array())
    return label;
  ordered_json &elements = label["elements"];
  // Only the keys within an element are reordered; the elements keep the order the page gave them.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    ordered_json &element = elements[i];
    std::string type = element.is_object() && element.contains("type") &&
                               element["type"].is_string()
                           ? element["type"].get<std::string>()
                           : std::string();
    element = in_stable_order(element, origin_of(loaded, origins, i, element),
                              documented_keys(type));
  }
  return label;
}

// Each element as its own origin, [0, 1, 2] for three. Sent whenever loaded_ is new, so that the
// page counts positions in the same list as origin_of.
ordered_json identity_origins(const ordered_json &label) {
  ordered_json origins = ordered_json::array();
  auto elements = label.find("elements");
  if (elements != label.end() && elements->is_array())
    for (std::size_t i = 0; i < elements->size(); ++i) origins.push_back(i);
  return origins;
}

bool has_extension(std::string_view name,
                   std::initializer_list<std::string_view> extensions) {
  std::string lower(name);
  // tolower is undefined for negative values, which plain char can hold, so the bytes pass as
  // unsigned char. The extensions must be given in lower case.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return std::any_of(
      extensions.begin(), extensions.end(),
      [&](std::string_view extension) { return lower.ends_with(extension); });
}

struct StreamFree {
  void operator()(unsigned char *bytes) const { pelu_label_free_bytes(bytes); }
};
using Stream = std::unique_ptr<unsigned char, StreamFree>;

struct BuiltStream {
  Stream bytes;
  std::size_t length = 0;
};

BuiltStream built_stream(pelu_label *label) {
  BuiltStream stream;
  // The engine allocates the bytes and StreamFree gives them back to it. On failure engine_check
  // throws before anything is owned.
  unsigned char *bytes = nullptr;
  engine_check(pelu_label_bytes_alloc(label, &bytes, &stream.length));
  stream.bytes.reset(bytes);
  return stream;
}

std::string labels_sent(std::size_t count, const std::string &uri, int job) {
  std::string labels =
      std::to_string(count) + (count == 1 ? " label" : " labels");
  // With a count of 2 and job 7 the text is "2 labels printed as job 7 on" and the URI; a job of 0
  // or less means there is no number to show.
  if (job > 0)
    return labels + " printed as job " + std::to_string(job) + " on " + uri;
  return labels + " sent to " + uri;
}

// Where the page offers to print: the default, USB, and the local CUPS
// server's queues; none of those when the server cannot be asked, as a URI
// may still be typed.
json printer_choices() {
  json choices = json::array({default_destination(), "usb"});
  std::vector<ServerPrinter> queues;
  try {
    queues = cups_queues();
  } catch (const PrinterError &) {
  }
  for (const ServerPrinter &queue : queues)
    if (queue.uri != choices[0]) choices.push_back(queue.uri);
  return choices;
}

// The font families the engine finds, for the font controls' suggestions;
// none when it cannot list them, as a family may still be typed.
json font_families() {
  FontsHandle fonts(pelu_label_fonts_list());
  std::vector<std::string> families;
  int count = fonts ? pelu_label_fonts_count(fonts.get()) : 0;
  for (int index = 0; index < count; ++index)
    families.emplace_back(pelu_label_fonts_family(fonts.get(), index));
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

}  // namespace

DesignSession::DesignSession(const DesignOptions &options)
    : path_(options.label),
      name_(options.label),
      directory_(std::filesystem::absolute(path_).parent_path().string()) {
  // Taken before the text is read: if another program writes in between, this state no longer
  // matches the disk and save reports a change instead of overwriting it.
  disk_ = disk_state(path_);
  if (disk_.exists) {
    if (options.stock)
      throw UsageError("--stock makes a new label, and '" +
                       label::escaped(name_, 256) +
                       "' exists already; leave --stock out to edit it");
    std::string text =
        label::read_bounded(path_.string(), kMaxLabelBytes, "label file");
    std::optional<ordered_json> loaded = object_of(text);
    if (!loaded) {
      // The engine says what is wrong, in its words.
      LabelHandle refused(pelu_label_read_string(
          text.data(), text.size(), name_.c_str(), directory_.c_str()));
      if (!refused) throw_engine_failure();
      throw UsageError(name_ + ": a label file is a JSON object");
    }
    loaded_ = std::move(*loaded);
  } else {
    loaded_ = {{"elements", ordered_json::array()}};
    if (options.stock) {
      loaded_ = {{"stock", *options.stock},
                 {"elements", ordered_json::array()}};
      // Only a stock the engine knows makes a label.
      LabelHandle label = read_label(loaded_);
      if (!label || pelu_label_check(label.get()) != PELU_LABEL_OK)
        throw_engine_failure("--stock " + label::escaped(*options.stock, 64) +
                             ": ");
    }
  }
  // Files named by the loaded label can be served before the first render.
  remember_files(loaded_);
  if (options.live_view) {
    if (!options.live_view->starts_with("http://") &&
        !options.live_view->starts_with("https://"))
      throw UsageError("--live-view " + label::escaped(*options.live_view, 64) +
                       ": expected the http:// address pelu-emu printed");
    live_view_ = *options.live_view;
  }
  if (options.csv) {
    csv_name_ = *options.csv;
    csv_ = engine_handle<CsvHandle>(pelu_label_csv_open(options.csv->c_str()));
  }
}

// Null when the engine refuses the label; callers then fetch its message. The edit goes through
// text, so it is judged by the same reader as a file.
LabelHandle DesignSession::read_label(const ordered_json &label) const {
  std::string text = label.dump();
  return LabelHandle(pelu_label_read_string(text.data(), text.size(),
                                            name_.c_str(), directory_.c_str()));
}

// Rows count from 0. With no CSV, a negative row or one past the last, the samples are used: of 5
// rows, 0 to 4 fill from the file and 5 does not. Throws when the engine refuses the values.
void DesignSession::fill(pelu_label *label, long long row) const {
  if (csv_ && row >= 0 &&
      std::size_t(row) < pelu_label_csv_row_count(csv_.get())) {
    engine_check(pelu_label_fill_row(label, csv_.get(), std::size_t(row)));
    return;
  }
  engine_check(pelu_label_use_samples(label, 1));
}

void DesignSession::remember_files(const ordered_json &label) {
  // The set is rebuilt from scratch, so names that left the label are no longer served. A label
  // that is no object, or has no elements array, leaves it empty.
  named_files_.clear();
  auto elements = label.find("elements");
  if (elements == label.end() || !elements->is_array()) return;
  for (const ordered_json &element : *elements) {
    if (!element.is_object()) continue;
    auto file = element.find("file");
    if (file != element.end() && file->is_string() &&
        has_extension(file->get_ref<const std::string &>(), {".png"}))
      named_files_.insert(file->get<std::string>());
    // A font may also be a family name; without a font file's extension it is not taken for a
    // file.
    auto font = element.find("font");
    if (font != element.end() && font->is_string() &&
        has_extension(font->get_ref<const std::string &>(),
                      {".ttf", ".otf", ".ttc"}))
      named_files_.insert(font->get<std::string>());
  }
}

std::optional<std::filesystem::path> DesignSession::named_file(
    const std::string &name) const {
  // The name must match the label's text exactly; a relative one is then taken from the label's
  // folder.
  if (!named_files_.contains(name)) return std::nullopt;
  std::filesystem::path file(name);
  return file.is_absolute() ? file : std::filesystem::path(directory_) / file;
}

Reply DesignSession::state() const {
  json csv = nullptr;
  if (csv_) {
    // Columns go out as an array too, because a json object sorts its keys: the values alone would
    // lose the file's column order.
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < pelu_label_csv_column_count(csv_.get()); ++i)
      columns.emplace_back(pelu_label_csv_column(csv_.get(), i));
    json rows = json::array();
    for (std::size_t row = 0; row < pelu_label_csv_row_count(csv_.get());
         ++row) {
      json values = json::object();
      for (const std::string &column : columns)
        values[column] = pelu_label_csv_value(csv_.get(), row, column.c_str());
      rows.push_back({{"line", pelu_label_csv_line(csv_.get(), row)},
                      {"values", std::move(values)}});
    }
    csv = {{"name", csv_name_}, {"columns", columns}, {"rows", rows}};
  }
  ordered_json state = {
      {"name", name_},
      {"exists", disk_.exists},
      {"label", loaded_},
      {"origins", identity_origins(loaded_)},
      {"schema", design_schema()},
      {"csv", csv},
      {"printer", default_destination()},
      {"printers", printer_choices()},
      {"live_view", live_view_},
      {"fonts", font_families()},
  };
  Reply reply;
  reply.body = json_text(state);
  return reply;
}

Reply DesignSession::render(const std::string &body) {
  auto request = object_of(body);
  if (!request || !request->contains("label"))
    return refusal("the request is no JSON object with a label");
  remember_files((*request)["label"]);
  LabelHandle label = read_label((*request)["label"]);
  if (!label) return json_reply({{"ok", false}, {"error", engine_error()}});
  try {
    fill(label.get(), row_of(*request));
  } catch (const std::exception &) {
    // The exception is not used: engine_error reads the same failure with its pointer to the
    // field.
    return json_reply({{"ok", false}, {"error", engine_error()}});
  }
  PreviewHandle preview(pelu_label_render(label.get()));
  if (!preview) return json_reply({{"ok", false}, {"error", engine_error()}});
  std::size_t length = 0;
  const unsigned char *png = pelu_label_preview_png(preview.get(), &length);
  // One entry per element, null where the engine gives no box, so that boxes[i] belongs to
  // elements[i].
  json boxes = json::array();
  const int elements = pelu_label_element_count(label.get());
  for (int i = 0; i < elements; ++i) {
    int x = 0, y = 0, width = 0, height = 0;
    if (pelu_label_preview_box(preview.get(), std::size_t(i), &x, &y, &width,
                               &height) == 0)
      boxes.push_back({x, y, width, height});
    else
      boxes.push_back(nullptr);
  }
  json warnings = json::array();
  const int warning_count = pelu_label_warning_count(label.get());
  for (int i = 0; i < warning_count; ++i)
    warnings.push_back(pelu_label_warning(label.get(), i));
  return json_reply({{"ok", true},
                     {"png", base64(png, length)},
                     {"width", pelu_label_width_dots(label.get())},
                     {"height", pelu_label_length_dots(label.get())},
                     {"dpi", pelu_label_dpi(label.get())},
                     {"boxes", boxes},
                     {"warnings", warnings}});
}

Reply DesignSession::rows(const std::string &body) {
  auto request = object_of(body);
  if (!request || !request->contains("label"))
    return refusal("the request is no JSON object with a label");
  json rows = json::array();
  if (!csv_) return json_reply({{"rows", rows}});
  // Read once and refilled for each row. If the engine refuses the label itself, every row is
  // reported as failed.
  LabelHandle label = read_label((*request)["label"]);
  for (std::size_t row = 0; row < pelu_label_csv_row_count(csv_.get()); ++row) {
    // The check runs only after a fill that worked, and the message is fetched before the next row
    // can replace it.
    bool ok =
        label &&
        pelu_label_fill_row(label.get(), csv_.get(), row) == PELU_LABEL_OK &&
        pelu_label_check(label.get()) == PELU_LABEL_OK;
    rows.push_back({{"line", pelu_label_csv_line(csv_.get(), row)},
                    {"ok", ok},
                    {"message", ok ? "" : pelu_label_error_message()}});
  }
  return json_reply({{"rows", rows}});
}

Reply DesignSession::save(const std::string &body) {
  auto request = object_of(body);
  if (!request || !request->contains("label") ||
      !(*request)["label"].is_object())
    return refusal("the request is no JSON object with a label");
  // Saved only as `pelu print` takes it: every value checked, the fields
  // filled as the page shows them (the samples, or the CSV row).
  LabelHandle label = read_label((*request)["label"]);
  // The order of steps matters: a label the engine refuses gives 422 before the disk is looked at,
  // a file changed since gives 409, and only then is anything written.
  bool checks = false;
  if (label) {
    try {
      fill(label.get(), row_of(*request));
      checks = pelu_label_check(label.get()) == PELU_LABEL_OK;
    } catch (const std::exception &) {
      checks = false;
    }
  }
  if (!checks)
    return json_reply({{"ok", false}, {"error", engine_error()}}, 422);
  bool force = request->value("force", false);
  if (!force && !(disk_state(path_) == disk_))
    return refusal(name_ + " changed on disk since it was loaded", 409);
  // A label not yet saved has no order of its own: the format's applies.
  const ordered_json unsaved = ordered_json::object();
  ordered_json stable =
      stable_label((*request)["label"], disk_.exists ? loaded_ : unsaved,
                   request->value("origins", ordered_json::array()));
  // If this throws, loaded_ and disk_ still describe the last good state, so a later save compares
  // and orders as before.
  write_atomically(path_, stable.dump(2) + "\n");
  // Read back so that the next save does not take this one for someone else's change.
  disk_ = disk_state(path_);
  loaded_ = std::move(stable);
  return json_reply({{"ok", true},
                     {"message", "saved " + name_},
                     {"origins", identity_origins(loaded_)}});
}

Reply DesignSession::print(const std::string &body) {
  auto request = object_of(body);
  if (!request || !request->contains("label"))
    return refusal("the request is no JSON object with a label");
  std::string to = request->value("to", default_destination());
  try {
    Destination destination = parse_destination(to);
    if (destination.kind == Destination::Kind::kStandardOutput)
      throw UsageError("- is the designer's own output; name a printer");
    LabelHandle label = read_label((*request)["label"]);
    if (!label) throw_engine_failure();
    // Every label is built before the printer is reached, as pelu print
    // sends each whole or not at all.
    std::vector<BuiltStream> streams;
    BatchHandle batch;
    // All rows are printed only when there is a CSV file; without one, "all" is ignored and a
    // single label is built from the samples.
    if (request->value("all", false) && csv_) {
      batch = engine_handle<BatchHandle>(
          pelu_label_batch_new(label.get(), csv_.get()));
      for (std::size_t i = 0; i < pelu_label_batch_count(batch.get()); ++i)
        streams.push_back(built_stream(pelu_label_batch_label(batch.get(), i)));
    } else {
      fill(label.get(), row_of(*request));
      engine_check(pelu_label_check(label.get()));
      streams.push_back(built_stream(label.get()));
    }
    LabelOutput output(destination, name_, true);
    for (std::size_t i = 0; i < streams.size(); ++i) {
      std::string_view bytes(
          reinterpret_cast<const char *>(streams[i].bytes.get()),
          streams[i].length);
      output.send(bytes, "label " + std::to_string(i + 1) + " of " +
                             std::to_string(streams.size()));
    }
    const int job = output.finish();
    return json_reply(
        {{"ok", true}, {"message", labels_sent(streams.size(), to, job)}});
  } catch (const UsageError &error) {
    // Failures to print come back as status 200 with ok false and the reason; other exceptions
    // travel on to the server's handler.
    return json_reply({{"ok", false}, {"message", error.what()}});
  } catch (const PrinterError &error) {
    return json_reply({{"ok", false}, {"message", error.what()}});
  }
}

}  // namespace pelu::cli
