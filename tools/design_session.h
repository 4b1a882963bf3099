// What `pelu design` does for its page, apart from HTTP: the label file
// loaded and saved, every edit checked and rendered by the engine, the CSV
// rows, and printing as `pelu print` does. Each call takes the request's
// JSON body and gives the reply; the engine is called from the server's
// one thread only.
#ifndef PELU_TOOL_DESIGN_SESSION_H
#define PELU_TOOL_DESIGN_SESSION_H

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "design_file.h"
#include "engine.h"

namespace pelu::cli {

struct DesignOptions {
  std::string label;
  std::optional<std::string> csv;
  std::string listen = "127.0.0.1:0";
  std::optional<std::string> stock;
  std::optional<std::string> live_view;  // pelu-emu's, linked by the page
};

struct Reply {
  unsigned status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
};

class DesignSession {
 public:
  // Loads the label file, or starts a new one when there is none. Throws
  // UsageError for a file that cannot be read or a CSV that does not open.
  explicit DesignSession(const DesignOptions &options);

  // {"name", "label", "origins", "schema", "csv": {"name", "columns",
  //  "rows"} or null, "printer", "printers", "live_view", "fonts"}
  Reply state() const;
  // {"label", "row"} -> {"ok": true, "png" (base64), "width", "height",
  //  "boxes", "warnings"} or {"ok": false, "error": {"message", "pointer"}}
  Reply render(const std::string &body);
  // {"label"} -> {"rows": [{"line", "ok", "message"}]}
  Reply rows(const std::string &body);
  // {"label", "origins", "force"} -> 200, 409 (changed on disk) or 422
  Reply save(const std::string &body);
  // {"label", "row", "all", "to"} -> {"ok", "message"}
  Reply print(const std::string &body);
  // The image or font file named `name` by the label last seen, if it
  // names one by that name.
  std::optional<std::filesystem::path> named_file(
      const std::string &name) const;

 private:
  LabelHandle read_label(const nlohmann::ordered_json &label) const;
  void fill(pelu_label *label, long long row) const;
  void remember_files(const nlohmann::ordered_json &label);

  std::filesystem::path path_;
  std::string name_;       // the file's name, as messages call it
  std::string directory_;  // relative paths in the label start here
  nlohmann::ordered_json loaded_;
  DiskState disk_;
  CsvHandle csv_;
  std::string csv_name_;
  std::set<std::string> named_files_;
  std::string live_view_;
};

}  // namespace pelu::cli

#endif
