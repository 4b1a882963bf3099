// CSV batches: the header row names the fields, every later row is one
// label's values.
#ifndef PELU_TOOL_CSV_ROWS_H
#define PELU_TOOL_CSV_ROWS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pelu::cli {

inline constexpr std::size_t kMaxCsvBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxCsvRowBytes = 64 * 1024;
inline constexpr std::size_t kMaxCsvRows = 1'000'000;

struct CsvRow {
  int row = 0;   // counted from the header, row 1, for label messages
  int line = 0;  // where the row starts in the file
  std::map<std::string, std::string> values;
};

// UsageError naming the file and the line when the file cannot be read, is
// beyond the bounds above, is no CSV (RFC 4180: quoted fields may hold
// commas, line breaks and doubled quotes), has no header, a duplicate or
// empty column name, or a row with another number of fields than the
// header. A UTF-8 byte order mark is skipped; empty lines are skipped.
std::vector<CsvRow> read_csv(const std::string &path);

}  // namespace pelu::cli

#endif
