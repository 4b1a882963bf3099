/*
 * Looks up label sizes in one constant table and turns them into printer dots. A caller finds an
 * entry by name, then asks it for its width and length at the printer's resolution; when the
 * lookup gives null, the same name can go to the nearest-names search for a message. Entries are
 * handed out as pointers into the static table, so they stay valid throughout and nobody frees
 * them.
 */
#include "stock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "quote.h"

namespace pelu::label {
namespace {

// Width across the printer first, then length along the feed.
constexpr StockSize kStock[] = {
    {"4x6", 4, 6, true, "shipping label, 4 x 6 in"},
    {"4x4", 4, 4, true, "square shipping or product label, 4 x 4 in"},
    {"4x3", 4, 3, true, "shipping or product label, 4 x 3 in"},
    {"4x2", 4, 2, true, "address or product label, 4 x 2 in"},
    {"4x1", 4, 1, true, "narrow barcode strip, 4 x 1 in"},
    {"3x2", 3, 2, true, "product or barcode label, 3 x 2 in"},
    {"3x1", 3, 1, true, "barcode or address label, 3 x 1 in"},
    {"2x1", 2, 1, true, "barcode label, 2 x 1 in"},
    {"2.25x1.25", 2.25, 1.25, true, "barcode label, 2.25 x 1.25 in"},
    {"2.25x0.75", 2.25, 0.75, true, "small barcode label, 2.25 x 0.75 in"},
    {"1.5x1", 1.5, 1, true, "price or barcode label, 1.5 x 1 in"},
    {"1x1", 1, 1, true, "square sticker, 1 x 1 in"},
    {"2.2x0.5", 2.2, 0.5, true, "jewellery tag with its tail, 2.2 x 0.5 in"},
    {"100x150mm", 100, 150, false, "shipping label, 100 x 150 mm"},
    {"100x100mm", 100, 100, false, "square shipping label, 100 x 100 mm"},
    {"100x50mm", 100, 50, false, "product label, 100 x 50 mm"},
    {"62x29mm", 62, 29, false, "address label, 62 x 29 mm"},
    {"89x36mm", 89, 36, false, "address label, 89 x 36 mm"},
    {"57x32mm", 57, 32, false, "barcode label, 57 x 32 mm"},
    {"54x25mm", 54, 25, false, "multi-purpose label, 54 x 25 mm"},
    {"50x25mm", 50, 25, false, "barcode label, 50 x 25 mm"},
    {"40x30mm", 40, 30, false, "price label, 40 x 30 mm"},
};

// Millimetres go through 25.4 to the inch: 62 mm at 203 dpi is 495.51, so 496 dots; 2.25 in is
// 456.75, so 457.
int rounded_dots(double size, bool in_inches, int dpi) {
  return static_cast<int>(
      std::lround(in_inches ? size * dpi : size * dpi / 25.4));
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char comes first because tolower is undefined for negative values, which
  // non-ASCII bytes are where char is signed.
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Edits (insert, delete, replace) that turn one text into the other.
std::size_t edit_distance(const std::string &from, const std::string &to) {
  // Two rows of the usual table are enough: previous[j] is the cost of turning the first i - 1
  // characters of `from` into the first j of `to`.
  std::vector<std::size_t> previous(to.size() + 1), current(to.size() + 1);
  for (std::size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= from.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      std::size_t replaced = previous[j - 1] + (from[i - 1] != to[j - 1]);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replaced});
    }
    std::swap(previous, current);
  }
  return previous[to.size()];
}

}  // namespace

int StockSize::width_dots(int dpi) const {
  return rounded_dots(width, in_inches, dpi);
}

int StockSize::length_dots(int dpi) const {
  return rounded_dots(length, in_inches, dpi);
}

std::span<const StockSize> stock_sizes() {
  return kStock;
}

const StockSize *find_stock(std::string_view name) {
  // Table names are compared as they stand, so a new entry has to be written in lower case to be
  // found.
  std::string wanted = lowered(name);
  for (const StockSize &size : kStock) {
    if (wanted == size.name) return &size;
  }
  return nullptr;
}

std::string close_stock_names(std::string_view name) {
  // Long names are cut first, so that a message's search stays short.
  std::string wanted = lowered(name.substr(0, 40));
  std::vector<std::pair<std::size_t, const char *>> ranked;
  for (const StockSize &size : kStock)
    ranked.emplace_back(edit_distance(wanted, size.name), size.name);
  // Stable, so equal distances keep the table's order: "4x5" is one edit from all the 4-inch names
  // and yields 4x6, 4x4 and 4x3.
  std::stable_sort(
      ranked.begin(), ranked.end(),
      [](const auto &a, const auto &b) { return a.first < b.first; });
  constexpr std::size_t kNamesShown = 3;
  std::string names;
  for (std::size_t i = 0; i < kNamesShown && i < ranked.size(); ++i) {
    if (i > 0) names += ", ";
    names += in_quotes(ranked[i].second);
  }
  return names;
}

}  // namespace pelu::label
