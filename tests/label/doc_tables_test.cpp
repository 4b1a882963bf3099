// docs/label-format.md states the engine's own numbers: its symbology
// table, its table of bounds and its stock sizes are read here and
// compared, row by row, with what the engine's tables say through the C
// interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "pelu_label.h"

namespace {

using Row = std::vector<std::string>;

std::string trimmed(const std::string &text) {
  // Only spaces are trimmed; a tab would stay. For "  a b " the first kept position is 2 and the
  // last is 4, so 4 - 2 + 1 = 3 characters remain.
  auto begin = text.find_first_not_of(' ');
  auto end = text.find_last_not_of(' ');
  // A cell of blanks alone has no first position, and substr would throw if given npos, so it
  // becomes an empty string.
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

Row cells(const std::string &line) {
  Row row;
  std::string cell;
  // Counting from 1 skips the bar that opens the row. From then on each bar closes a cell, so "| a
  // | b |" gives "a" and "b". Text after the last bar is dropped, and empty cells are kept so that
  // columns stay in place.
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
  // A document that cannot be opened gives no lines and so an empty result, just like a header
  // that is not found. Callers therefore assert that rows exist before comparing anything.
  std::ifstream doc(PELU_LABEL_FORMAT_DOC);
  std::vector<Row> rows;
  std::string line;
  bool inside = false;
  while (std::getline(doc, line)) {
    if (!inside) {
      // The header has to match the whole line, spacing included, so changing a column title in
      // the document means changing it in the test.
      inside = line == header;
      if (inside) std::getline(doc, line);  // the rule under the header
      continue;
    }
    // The first line that does not begin with a bar ends the table, which keeps later tables in
    // the document out. The test for an empty line comes first because line[0] would hold no bar
    // to look at.
    if (line.empty() || line[0] != '|') break;
    rows.push_back(cells(line));
  }
  return rows;
}

std::string unquoted(const std::string &cell) {
  // Only the opening backtick is looked for; the last character is removed with it, so a quoted
  // cell must end in its closing backtick. Cells without quotes pass unchanged.
  return cell.size() >= 2 && cell.front() == '`'
             ? cell.substr(1, cell.size() - 2)
             : cell;
}

// "4 MiB", "64 KiB", "1,000,000", "50,000,000 pixels, ..." as a number.
long long bound(const std::string &cell) {
  // The pattern is tied to the start of the cell, so words after the number do not matter:
  // "50,000,000 pixels, ..." gives 50000000. A cell that does not start with a digit or comma
  // gives -1.
  std::smatch match;
  static const std::regex kNumber(R"(^([0-9,]+)( (MiB|KiB))?)");
  if (!std::regex_search(cell, match, kNumber)) return -1;
  std::string digits;
  for (char c : match[1].str())
    if (c != ',') digits += c;
  long long value = std::stoll(digits);
  // The unit group is empty for plain numbers, so neither factor applies. "4 MiB" becomes 4 * 1024
  // * 1024 = 4194304 and "64 KiB" becomes 65536.
  if (match[3] == "MiB") value *= 1024 * 1024;
  if (match[3] == "KiB") value *= 1024;
  return value;
}

TEST(DocTables, SymbologiesAreTheEngines) {
  std::vector<Row> rows =
      table("| Symbology | Data | Characters | Check digit |");
  ASSERT_FALSE(rows.empty()) << "no symbology table in the doc";
  // Declared outside the loop because its final value, the number of symbologies in the engine, is
  // compared with the row count at the end.
  std::size_t index = 0;
  // The engine marks the end of its list with a null name. Rows are matched by position, so the
  // document has to list the symbologies in the engine's order.
  for (; pelu_label_symbology_name(index) != nullptr; ++index) {
    // This must stop the test before rows[index] reads past the end; the message names the first
    // symbology without a row.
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
    // The document writes the range out, so limits of 7 and 8 must appear as "7 to 8".
    EXPECT_EQ(row[2],
              std::to_string(shortest) + " to " + std::to_string(longest))
        << row[0];
    EXPECT_EQ(row[3], check_digit ? "yes" : "no") << row[0];
  }
  // The loop only finds missing rows. This finds the opposite, a row left in the document for a
  // symbology the engine does not have.
  EXPECT_EQ(index, rows.size()) << "the doc lists more symbologies";
}

TEST(DocTables, BoundsAreTheEngines) {
  // Bounds are looked up by name, so unlike the other tables this one may list its rows in any
  // order.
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
    // The name is checked before engine[name] is read, because the map's operator would add an
    // unknown name with the value 0 and so change the size compared at the end.
    ASSERT_TRUE(engine.contains(name)) << name << " is no bound of the engine";
    EXPECT_EQ(bound(row[1]), engine[name]) << row[0];
    ++named;
  }
  // Rows without an engine name were not counted, so the total fits only if the named rows are as
  // many as the engine's bounds.
  EXPECT_EQ(named, engine.size()) << "the doc leaves out bounds of the engine";
}

// "101.6 x 152.4 mm", as the table writes a size: at most two decimals,
// no trailing zeros.
std::string size_text(double width_mm, double length_mm) {
  auto number = [](double value) {
    char text[32];
    // Two decimals are always written, so a point is always present and stops the removal of
    // zeros: "152.40" becomes "152.4", and "100.00" becomes "100." and then "100". Without it the
    // zeros of 100 itself would go.
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string written = text;
    written.erase(written.find_last_not_of('0') + 1);
    if (written.back() == '.') written.pop_back();
    return written;
  };
  return number(width_mm) + " x " + number(length_mm) + " mm";
}

// "812 x 1218": the dots of a label of that stock.
std::string dots_text(const std::string &stock, int dpi) {
  // The JSON gives a stock and a resolution but no width or length, so the dots read back below
  // are those the engine derives from the stock.
  std::string text = R"({"stock": ")" + stock + R"(", "dpi": )" +
                     std::to_string(dpi) + R"(, "elements": []})";
  pelu_label *label =
      pelu_label_read_string(text.data(), text.size(), nullptr, nullptr);
  // The reason stands in for the dots, so a refused stock shows up in the failed comparison with
  // its explanation.
  if (label == nullptr) return pelu_label_error_message();
  std::string dots = std::to_string(pelu_label_width_dots(label)) + " x " +
                     std::to_string(pelu_label_length_dots(label));
  // This handle is a plain pointer and is freed by hand, after both sizes have been read from it.
  pelu_label_free(label);
  return dots;
}

TEST(DocTables, StockSizesAreTheEngines) {
  std::vector<Row> rows = table(
      "| Stock | Size | Dots at 203 dpi | Dots at 300 dpi | Description |");
  ASSERT_FALSE(rows.empty()) << "no table of stock sizes in the doc";
  int index = 0;
  // The stock list gives its count as an int, hence the casts where the index meets the size of a
  // vector. Here too the rows must follow the engine's order.
  for (; index < pelu_label_stock_count(); ++index) {
    const char *name = pelu_label_stock_name(index);
    ASSERT_LT(static_cast<std::size_t>(index), rows.size())
        << name << " is missing from the doc";
    const Row &row = rows[static_cast<std::size_t>(index)];
    ASSERT_EQ(row.size(), 5u);
    EXPECT_EQ(unquoted(row[0]), name);
    EXPECT_EQ(row[1], size_text(pelu_label_stock_width_mm(index),
                                pelu_label_stock_length_mm(index)))
        << name;
    // Each resolution is worked out by reading a label of its own. For a size of 101.6 x 152.4 mm,
    // which is 4 x 6 inches, 203 dpi gives 812 x 1218.
    EXPECT_EQ(row[2], dots_text(name, 203)) << name;
    EXPECT_EQ(row[3], dots_text(name, 300)) << name;
    EXPECT_EQ(row[4], pelu_label_stock_description(index)) << name;
  }
  EXPECT_EQ(static_cast<std::size_t>(index), rows.size())
      << "the doc lists more stock sizes";
}

}  // namespace
