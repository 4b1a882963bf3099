/*
 * Reads a CSV file whole, splits it into records and keys each later record's fields by the names
 * in the first. The parser moves a single position forward through the text and counts line ends
 * as it passes them, inside quotes too, so that errors can name a line. Only after the whole text
 * is split are the header's names and then each row's field count checked.
 */
#include "csv_rows.h"

#include <set>
#include <string_view>

#include "bounded_file.h"
#include "errors.h"
#include "quote.h"

namespace pelu::label {
namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

struct Record {
  int line = 0;
  std::vector<std::string> fields;
};

// Splits the text into records, with the line each starts on.
class CsvParser {
 public:
  CsvParser(std::string_view text, const std::string &name)
      : text_(text), name_(name) {
    // Left in place, the mark would become part of the first column's name.
    if (text_.starts_with(kByteOrderMark)) text_.remove_prefix(3);
  }

  std::vector<Record> records() {
    std::vector<Record> records;
    while (at_ < text_.size()) {
      // Tried before each record, as an empty line would otherwise count as a row with one empty
      // field. A line holding just "" is still a record.
      if (line_end()) continue;  // an empty line
      // The records include the header, so this fires when the header and kMaxCsvRows rows are
      // held and more text follows.
      if (records.size() > kMaxCsvRows)
        fail(line_, "more than " + std::to_string(kMaxCsvRows) +
                        " rows below the header");
      records.push_back(record());
    }
    return records;
  }

 private:
  [[noreturn]] void fail(int line, const std::string &problem) const {
    throw InputError(name_ + " line " + std::to_string(line) + ": " + problem);
  }

  // Consumes a line end (LF, CR LF or a lone CR) at the position.
  bool line_end() {
    if (at_ >= text_.size()) return false;
    if (text_[at_] == '\r') {
      ++at_;
      if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    } else if (text_[at_] == '\n') {
      ++at_;
    } else {
      return false;
    }
    ++line_;
    return true;
  }

  void check_row_length(const Record &record, std::size_t start) const {
    // Counts raw bytes from the start of the row, quotes and commas included; exactly
    // kMaxCsvRowBytes is allowed.
    if (at_ - start > kMaxCsvRowBytes)
      fail(record.line, "the row is longer than " + size_text(kMaxCsvRowBytes));
  }

  // Must be called with text left to read. Both field readers stop at a comma, a line end or the
  // end of the text, so what is neither of the last two is a comma.
  Record record() {
    Record record{line_, {}};
    std::size_t start = at_;
    while (true) {
      record.fields.push_back(text_[at_] == '"' ? quoted_field(record, start)
                                                : plain_field(record, start));
      if (at_ == text_.size() || line_end()) return record;
      ++at_;  // the comma
      // A comma that ends the text still opens an empty field: "a,b," has three. Without this, the
      // next round would read beyond the end.
      if (at_ == text_.size()) {
        record.fields.emplace_back();
        return record;
      }
    }
  }

  std::string plain_field(const Record &record, std::size_t start) {
    std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' &&
           text_[at_] != '\n') {
      // The field 5" pipe is refused here and has to be written as "5"" pipe".
      if (text_[at_] == '"')
        fail(line_,
             "a quote inside a field without quotes; put the field in "
             "quotes and double the quote");
      ++at_;
    }
    check_row_length(record, start);
    return std::string(text_.substr(begin, at_ - begin));
  }

  std::string quoted_field(const Record &record, std::size_t start) {
    int opened_on = line_;
    std::string field;
    ++at_;
    while (true) {
      // Checked for every character, so that an unclosed quote stops at the row limit instead of
      // swallowing the rest of the file.
      check_row_length(record, start);
      if (at_ == text_.size()) fail(opened_on, "a quoted field is not closed");
      char c = text_[at_];
      if (c == '"') {
        // A doubled quote stands for one and the field goes on: "a""b" yields a"b.
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          field += '"';
          at_ += 2;
          continue;
        }
        ++at_;
        break;
      }
      // The CR of a CR LF is not counted, because the LF after it will be. The field keeps the
      // line break's bytes as they are.
      if (c == '\n' ||
          (c == '\r' && (at_ + 1 == text_.size() || text_[at_ + 1] != '\n')))
        ++line_;
      field += c;
      ++at_;
    }
    if (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\r' &&
        text_[at_] != '\n')
      fail(line_, "text after the closing quote of a field");
    return field;
  }

  std::string_view text_;
  // A reference, like the view above it: the name and the text must outlive the parser.
  const std::string &name_;
  std::size_t at_ = 0;
  int line_ = 1;
};

void check_header(const Record &header, const std::string &name) {
  std::set<std::string> seen;
  auto where = name + " line " + std::to_string(header.line) + ": ";
  for (const std::string &field : header.fields) {
    if (field.empty()) throw InputError(where + "a column has no name");
    // Names are compared exactly, so "Name" and "name" may both appear. A repeated name would
    // overwrite its twin in CsvRow::values.
    if (!seen.insert(field).second)
      throw InputError(where + "duplicate column " + in_quotes(field));
  }
}

}  // namespace

CsvTable read_csv(const std::string &path) {
  std::string name = escaped(path, 256);
  std::string text = read_bounded(path, kMaxCsvBytes, "CSV file");
  std::vector<Record> records = CsvParser(text, name).records();
  if (records.empty())
    throw InputError(name + " line 1: no header row naming the fields");
  const Record &header = records.front();
  check_header(header, name);
  CsvTable table{name, header.fields, {}};
  std::vector<CsvRow> &rows = table.rows;
  rows.reserve(records.size() - 1);
  for (std::size_t index = 1; index < records.size(); ++index) {
    Record &record = records[index];
    // Must come before the fields are moved out below, which index the record by the header's
    // columns.
    if (record.fields.size() != header.fields.size())
      throw InputError(name + " line " + std::to_string(record.line) +
                       ": the row has " + std::to_string(record.fields.size()) +
                       " fields, the header " +
                       std::to_string(header.fields.size()));
    CsvRow row{static_cast<int>(index) + 1, record.line, {}};
    for (std::size_t column = 0; column < header.fields.size(); ++column)
      row.values[header.fields[column]] = std::move(record.fields[column]);
    rows.push_back(std::move(row));
  }
  if (rows.empty())
    throw InputError(name + " line " + std::to_string(header.line + 1) +
                     ": no rows below the header");
  return table;
}

}  // namespace pelu::label
