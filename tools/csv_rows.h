// CSV batches: the header row names the fields, every later row is one
// label's values.
#ifndef PELU_TOOL_CSV_ROWS_H
#define PELU_TOOL_CSV_ROWS_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pelu::cli {

struct CsvRow {
  int line = 0;  // where the row starts in the file, for messages
  std::map<std::string, std::string> values;
};

// UsageError when the file cannot be read, is no CSV, has no header, or a
// row has another number of fields than the header.
std::vector<CsvRow> read_csv(const std::filesystem::path &path);

}  // namespace pelu::cli

#endif
