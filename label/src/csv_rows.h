// CSV batches: the header row names the fields, every later row is one
// label's values.
#ifndef PELU_LABEL_CSV_ROWS_H
#define PELU_LABEL_CSV_ROWS_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pelu::label {

inline constexpr std::size_t kMaxCsvBytes = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxCsvRowBytes = 64 * 1024;
inline constexpr std::size_t kMaxCsvRows = 1'000'000;

struct CsvRow {
  int row = 0;   // counted from the header, row 1, for label messages
  int line = 0;  // where the row starts in the file
  std::map<std::string, std::string> values;
};

// InputError naming the file and the line when the file cannot be read, is
// beyond the bounds above, is no CSV (RFC 4180: quoted fields may hold
// commas, line breaks and doubled quotes), has no header, a duplicate or
// empty column name, or a row with another number of fields than the
// header. A UTF-8 byte order mark is skipped; empty lines are skipped.
struct CsvTable {
  std::string name;  // the file as messages name it
  std::vector<std::string> columns;
  std::vector<CsvRow> rows;
};
CsvTable read_csv(const std::string &path);

}  // namespace pelu::label

#endif
