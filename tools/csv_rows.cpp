/*
 * Loads a CSV file whole, has libcsv split it into records through callbacks, then pairs each
 * later record's fields with the names in the first. Any defect throws UsageError for the whole
 * file, so callers never get part of a batch.
 */
#include "csv_rows.h"

#include <csv.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "failure.h"

namespace pelu::cli {
namespace {

// What libcsv's callbacks collect.
struct Collected {
  std::vector<std::vector<std::string>> records;
  // Fields of the record still being read; on_record_end moves them into records.
  std::vector<std::string> current;
};

// The text is copied by length because libcsv reuses its field buffer after the callback returns.
void on_field(void *text, size_t length, void *data) {
  static_cast<Collected *>(data)->current.emplace_back(
      static_cast<const char *>(text), length);
}

void on_record_end(int, void *data) {
  auto *collected = static_cast<Collected *>(data);
  collected->records.push_back(std::move(collected->current));
  // A moved-from vector has an unspecified state; clearing makes it usable for the next record.
  collected->current.clear();
}

// csv_free releases only the buffer inside the parser, not the struct, so a parser on the stack
// can be held by a unique_ptr.
struct ParserFree {
  void operator()(csv_parser *parser) const { csv_free(parser); }
};

std::vector<std::vector<std::string>> parse(const std::string &name,
                                            const std::string &text) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0)
    throw UsageError(name + ": cannot start the CSV parser");
  std::unique_ptr<csv_parser, ParserFree> owned(&parser);
  Collected collected;
  // csv_parse returns fewer bytes than it was given when it meets an error. csv_fini delivers a
  // last record that has no line end and, with CSV_STRICT_FINI, fails on a quote left open.
  if (csv_parse(&parser, text.data(), text.size(), on_field, on_record_end,
                &collected) != text.size() ||
      csv_fini(&parser, on_field, on_record_end, &collected) != 0)
    throw UsageError(name +
                     ": not valid CSV: " + csv_strerror(csv_error(&parser)));
  return std::move(collected.records);
}

}  // namespace

std::vector<CsvRow> read_csv(const std::filesystem::path &path) {
  std::string name = path.string();
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw UsageError(name +
                     ": cannot open the CSV file: " + std::strerror(errno));
  std::string text(std::istreambuf_iterator<char>(in), {});
  auto records = parse(name, text);
  if (records.empty())
    throw UsageError(name + ": no header row naming the fields");
  const std::vector<std::string> &header = records.front();
  for (const std::string &field : header) {
    if (field.empty())
      throw UsageError(name + ": line 1: a column has no name");
  }
  std::vector<CsvRow> rows;
  // libcsv skips empty lines, so rows are counted, not lines.
  for (size_t index = 1; index < records.size(); ++index) {
    const auto &record = records[index];
    CsvRow row;
    // The header counts as row 1, so records[1] becomes row 2.
    row.line = static_cast<int>(index) + 1;
    if (record.size() != header.size())
      throw UsageError(name + ": row " + std::to_string(row.line) + " has " +
                       std::to_string(record.size()) + " fields, the header " +
                       std::to_string(header.size()));
    // The size check above keeps record[column] in range. If two columns share a name, the
    // rightmost value wins.
    for (size_t column = 0; column < header.size(); ++column)
      row.values[header[column]] = record[column];
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw UsageError(name + ": no rows below the header");
  return rows;
}

}  // namespace pelu::cli
