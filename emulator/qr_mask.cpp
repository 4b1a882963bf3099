#include "qr_mask.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace pelu::emu {

namespace {

int version_of(int size) {
  return (size - 17) / 4;
}

bool mask_bit(int mask, int row, int column) {
  int i = row, j = column;
  switch (mask) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      return (i / 2 + j / 3) % 2 == 0;
    case 5:
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

// Centres of the alignment patterns along one side, versions 2 and up.
std::vector<int> alignment_centres(int version) {
  if (version == 1) return {};
  int size = version * 4 + 17;
  int count = version / 7 + 2;
  int step =
      version == 32 ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
  std::vector<int> centres(static_cast<std::size_t>(count));
  centres[0] = 6;
  for (int i = count - 1, position = size - 7; i >= 1; --i, position -= step)
    centres[std::size_t(i)] = position;
  return centres;
}

// 1 where a module belongs to a function pattern or to the format or
// version information: masking leaves those alone.
std::vector<std::uint8_t> function_modules(int size) {
  std::vector<std::uint8_t> function(std::size_t(size) * std::size_t(size));
  auto mark = [&](int row0, int column0, int rows, int columns) {
    for (int r = row0; r < row0 + rows; ++r)
      for (int c = column0; c < column0 + columns; ++c)
        function[std::size_t(r) * std::size_t(size) + std::size_t(c)] = 1;
  };
  mark(0, 0, 9, 9);         // finder, separator, format information
  mark(0, size - 8, 9, 8);  // finder, separator, format information
  mark(size - 8, 0, 8, 9);  // finder, separator, format, dark module
  mark(6, 0, 1, size);      // timing
  mark(0, 6, size, 1);      // timing
  int version = version_of(size);
  std::vector<int> centres = alignment_centres(version);
  int last = int(centres.size()) - 1;
  for (int a = 0; a <= last; ++a)
    for (int b = 0; b <= last; ++b) {
      bool on_finder =
          (a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0);
      if (!on_finder)
        mark(centres[std::size_t(a)] - 2, centres[std::size_t(b)] - 2, 5, 5);
    }
  if (version >= 7) {
    mark(0, size - 11, 6, 3);
    mark(size - 11, 0, 3, 6);
  }
  return function;
}

// Per symbol size, the modules each mask flips: 1 where the pattern is dark
// on a module that is not a function module.
struct MaskPatterns {
  std::array<std::vector<std::uint8_t>, 8> flips;
};

std::shared_ptr<const MaskPatterns> mask_patterns(int size) {
  static std::mutex guard;
  static std::map<int, std::shared_ptr<const MaskPatterns>> made;
  std::lock_guard lock(guard);
  auto &patterns = made[size];
  if (patterns) return patterns;
  auto fresh = std::make_shared<MaskPatterns>();
  std::vector<std::uint8_t> function = function_modules(size);
  for (int mask = 0; mask < 8; ++mask) {
    auto &flips = fresh->flips[std::size_t(mask)];
    flips.resize(function.size());
    for (int row = 0; row < size; ++row)
      for (int column = 0; column < size; ++column) {
        std::size_t at =
            std::size_t(row) * std::size_t(size) + std::size_t(column);
        flips[at] = std::uint8_t(!function[at] && mask_bit(mask, row, column));
      }
  }
  patterns = fresh;
  return patterns;
}

void flip(std::vector<std::uint8_t> &modules,
          const std::vector<std::uint8_t> &pattern) {
  for (std::size_t i = 0; i < modules.size(); ++i) modules[i] ^= pattern[i];
}

// The 15 format bits: level and mask, BCH(15,5) protected, XOR 0x5412.
int format_bits(char ecc, int mask) {
  static constexpr std::string_view kLevels = "MLHQ";  // codes 0 to 3
  int data = (int(kLevels.find(ecc)) << 3) | mask;
  int remainder = data;
  for (int i = 0; i < 10; ++i)
    remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  return ((data << 10) | (remainder & 0x3FF)) ^ 0x5412;
}

struct FormatModule {
  int row, column, bit;
};

// Where the format bits go: both copies, 30 modules.
std::array<FormatModule, 30> format_modules(int size) {
  std::array<FormatModule, 30> modules;
  std::size_t n = 0;
  auto put = [&](int row, int column, int bit) {
    modules[n++] = {row, column, bit};
  };
  // Around the top-left finder.
  for (int i = 0; i <= 5; ++i) put(i, 8, i);
  put(7, 8, 6);
  put(8, 8, 7);
  put(8, 7, 8);
  for (int i = 9; i < 15; ++i) put(8, 14 - i, i);
  // Split between the other two finders.
  for (int i = 0; i < 8; ++i) put(8, size - 1 - i, i);
  for (int i = 8; i < 15; ++i) put(size - 15 + i, 8, i);
  return modules;
}

void write_format(QrMatrix &symbol, char ecc, int mask) {
  int bits = format_bits(ecc, mask);
  for (const FormatModule &module : format_modules(symbol.size))
    symbol.at(module.row, module.column) =
        std::uint8_t((bits >> module.bit) & 1);
}

// A line of modules as bits, module k at bit k + kPad, so that the bits
// around it are light as the quiet zone is. Every rule is then a few
// shifts and ANDs over the whole line instead of a branch per module.
constexpr int kPad = 4;
using Line = std::bitset<192>;  // 177 modules and the pads
using Words = std::array<std::uint64_t, 3>;

Line to_line(const Words &words) {
  Line line(words[2]);
  line <<= 64;
  line |= Line(words[1]);
  line <<= 64;
  line |= Line(words[0]);
  return line;
}

// A symbol as lines of bits, both ways, for scoring.
struct BitSymbol {
  int size = 0;
  std::vector<Line> rows, columns;
  Line inside;  // the bits of the modules

  explicit BitSymbol(const QrMatrix &symbol) : size(symbol.size) {
    // Gathered into words without a branch per module (their colours are
    // random by design), then into lines.
    const auto lines = static_cast<std::size_t>(size);
    std::vector<Words> row_words(lines), column_words(lines);
    for (int r = 0; r < size; ++r)
      for (int c = 0; c < size; ++c) {
        std::uint64_t module = symbol.at(r, c);
        int across = c + kPad, down = r + kPad;
        row_words[std::size_t(r)][std::size_t(across >> 6)] |= module
                                                               << (across & 63);
        column_words[std::size_t(c)][std::size_t(down >> 6)] |= module
                                                                << (down & 63);
      }
    for (std::size_t i = 0; i < lines; ++i) {
      rows.push_back(to_line(row_words[i]));
      columns.push_back(to_line(column_words[i]));
    }
    for (int k = 0; k < size; ++k) inside.set(std::size_t(k + kPad));
  }

  void set(int row, int column, bool dark) {
    rows[std::size_t(row)].set(std::size_t(column + kPad), dark);
    columns[std::size_t(column)].set(std::size_t(row + kPad), dark);
  }
};

// N1 and N3 of one line: a run of five or more of one colour costs 3 plus
// its length beyond five, a dark 1:1:3:1:1 pattern with four light modules
// before or after it 40.
long line_penalty(const Line &dark, const Line &inside) {
  Line light = ~dark & inside;
  Line dark5 = dark & (dark >> 1) & (dark >> 2) & (dark >> 3) & (dark >> 4);
  Line light5 =
      light & (light >> 1) & (light >> 2) & (light >> 3) & (light >> 4);
  // A run of n >= 5 holds n - 4 windows of five; its start adds the 2.
  // Dark and light windows never overlap, so one count takes both.
  Line starts = (dark5 & ~(dark << 1)) | (light5 & ~(light << 1));
  long runs = long((dark5 | light5).count() + 2 * starts.count());
  Line clear = ~dark;  // outside the symbol too
  Line core = dark & (clear >> 1) & (dark >> 2) & (dark >> 3) & (dark >> 4) &
              (clear >> 5) & (dark >> 6);
  Line before = (clear << 1) & (clear << 2) & (clear << 3) & (clear << 4);
  Line after = (clear >> 7) & (clear >> 8) & (clear >> 9) & (clear >> 10);
  return runs + 40 * long((core & (before | after)).count());
}

long penalty_of(const BitSymbol &symbol) {
  long penalty = 0;
  long dark = 0;
  for (int i = 0; i < symbol.size; ++i) {
    const Line &row = symbol.rows[std::size_t(i)];
    penalty += line_penalty(row, symbol.inside) +
               line_penalty(symbol.columns[std::size_t(i)], symbol.inside);
    dark += long(row.count());
    if (i + 1 == symbol.size) break;
    // N2: 3 for every 2 x 2 block of one colour.
    const Line &below = symbol.rows[std::size_t(i) + 1];
    Line both_dark = row & below;
    Line both_light = ~row & ~below & symbol.inside;
    penalty += 3 * long(((both_dark & (both_dark >> 1)) |
                         (both_light & (both_light >> 1)))
                            .count());
  }
  // N4: 10 for every whole 5 % the dark share is away from 50 %.
  long total = long(symbol.size) * symbol.size;
  penalty += 10 * (std::labs(dark * 20 - total * 10) / total);
  return penalty;
}

// The mask patterns of one size as lines, to flip a whole BitSymbol.
std::shared_ptr<const std::vector<BitSymbol>> pattern_lines(int size) {
  static std::mutex guard;
  static std::map<int, std::shared_ptr<const std::vector<BitSymbol>>> made;
  std::shared_ptr<const std::vector<BitSymbol>> lines;
  {
    std::lock_guard lock(guard);
    lines = made[size];
  }
  if (!lines) {
    auto patterns = mask_patterns(size);
    auto fresh = std::make_shared<std::vector<BitSymbol>>();
    for (const auto &flips : patterns->flips)
      fresh->emplace_back(QrMatrix{size, flips});
    std::lock_guard lock(guard);
    made[size] = fresh;
    lines = fresh;
  }
  return lines;
}

}  // namespace

long qr_penalty(const QrMatrix &symbol) {
  return penalty_of(BitSymbol(symbol));
}

void qr_remask(QrMatrix &symbol, char ecc, int from, int to) {
  auto patterns = mask_patterns(symbol.size);
  flip(symbol.dark, patterns->flips[std::size_t(from)]);
  flip(symbol.dark, patterns->flips[std::size_t(to)]);
  write_format(symbol, ecc, to);
}

int qr_choose_mask(QrMatrix &symbol, char ecc, int current) {
  auto patterns = mask_patterns(symbol.size);
  QrMatrix unmasked = symbol;
  flip(unmasked.dark, patterns->flips[std::size_t(current)]);
  const auto masks = pattern_lines(symbol.size);
  const BitSymbol base(unmasked);
  const auto format = format_modules(symbol.size);
  BitSymbol candidate = base;
  int best = 0;
  long best_penalty = -1;
  for (int mask = 0; mask < 8; ++mask) {
    const BitSymbol &pattern = (*masks)[std::size_t(mask)];
    for (std::size_t i = 0; i < base.rows.size(); ++i) {
      candidate.rows[i] = base.rows[i] ^ pattern.rows[i];
      candidate.columns[i] = base.columns[i] ^ pattern.columns[i];
    }
    int bits = format_bits(ecc, mask);
    for (const FormatModule &module : format)
      candidate.set(module.row, module.column, (bits >> module.bit) & 1);
    long penalty = penalty_of(candidate);
    if (best_penalty < 0 || penalty < best_penalty) {
      best_penalty = penalty;
      best = mask;
    }
  }
  qr_remask(symbol, ecc, current, best);
  return best;
}

}  // namespace pelu::emu
