// docs/label-format.md states the engine's own numbers: its symbology
// table and its table of bounds are read here and compared, row by row,
// with what the engine's tables say through the C interface.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "pelu_label.h"

namespace {

using Row = std::vector<std::string>;

std::string trimmed(const std::string &text) {
  auto begin = text.find_first_not_of(' ');
  auto end = text.find_last_not_of(' ');
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

Row cells(const std::string &line) {
  Row row;
  std::string cell;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      row.push_back(trimmed(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return row;
}

// The rows of the table whose header row is `header`, below its rule.
std::vector<Row> table(const std::string &header) {
  std::ifstream doc(PELU_LABEL_FORMAT_DOC);
  std::vector<Row> rows;
  std::string line;
  bool inside = false;
  while (std::getline(doc, line)) {
    if (!inside) {
      inside = line == header;
      if (inside) std::getline(doc, line);  // the rule under the header
      continue;
    }
    if (line.empty() || line[0] != '|') break;
    rows.push_back(cells(line));
  }
  return rows;
}

std::string unquoted(const std::string &cell) {
  return cell.size() >= 2 && cell.front() == '`'
             ? cell.substr(1, cell.size() - 2)
             : cell;
}

// "4 MiB", "64 KiB", "1,000,000", "50,000,000 pixels, ..." as a number.
long long bound(const std::string &cell) {
  std::smatch match;
  static const std::regex kNumber(R"(^([0-9,]+)( (MiB|KiB))?)");
  if (!std::regex_search(cell, match, kNumber)) return -1;
  std::string digits;
  for (char c : match[1].str())
    if (c != ',') digits += c;
  long long value = std::stoll(digits);
  if (match[3] == "MiB") value *= 1024 * 1024;
  if (match[3] == "KiB") value *= 1024;
  return value;
}

TEST(DocTables, SymbologiesAreTheEngines) {
  std::vector<Row> rows =
      table("| Symbology | Data | Characters | Check digit |");
  ASSERT_FALSE(rows.empty()) << "no symbology table in the doc";
  std::size_t index = 0;
  for (; pelu_label_symbology_name(index) != nullptr; ++index) {
    ASSERT_LT(index, rows.size())
        << pelu_label_symbology_name(index) << " is missing from the doc";
    const Row &row = rows[index];
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(unquoted(row[0]), pelu_label_symbology_name(index));
    EXPECT_EQ(row[1], pelu_label_symbology_data(index));
    size_t shortest = 0, longest = 0;
    int check_digit = 0;
    ASSERT_EQ(
        pelu_label_symbology_lengths(index, &shortest, &longest, &check_digit),
        0);
    EXPECT_EQ(row[2],
              std::to_string(shortest) + " to " + std::to_string(longest))
        << row[0];
    EXPECT_EQ(row[3], check_digit ? "yes" : "no") << row[0];
  }
  EXPECT_EQ(index, rows.size()) << "the doc lists more symbologies";
}

TEST(DocTables, BoundsAreTheEngines) {
  std::map<std::string, long long> engine;
  for (std::size_t i = 0; pelu_label_limit_name(i) != nullptr; ++i)
    engine[pelu_label_limit_name(i)] = pelu_label_limit_value(i);
  std::vector<Row> rows = table("| What | Bound | Name in the engine |");
  ASSERT_FALSE(rows.empty()) << "no table of bounds in the doc";
  std::size_t named = 0;
  for (const Row &row : rows) {
    ASSERT_EQ(row.size(), 3u);
    if (row[2].empty()) continue;  // the tool's own bound
    std::string name = unquoted(row[2]);
    ASSERT_TRUE(engine.contains(name)) << name << " is no bound of the engine";
    EXPECT_EQ(bound(row[1]), engine[name]) << row[0];
    ++named;
  }
  EXPECT_EQ(named, engine.size()) << "the doc leaves out bounds of the engine";
}

}  // namespace
