// Label stock sold by name ("4x6", "62x29mm"): one table of sizes.
#ifndef PELU_LABEL_STOCK_H
#define PELU_LABEL_STOCK_H

#include <cmath>
#include <span>
#include <string>
#include <string_view>

namespace pelu::label {

struct StockSize {
  const char *name;
  double width, length;  // in inches or millimetres, as the name says
  bool in_inches;
  const char *description;

  // In hundredths of a millimetre, which hold every size given in
  // hundredths of an inch exactly: 55.88 for 2.2 in, not 55.880000000001.
  double width_mm() const { return in_mm(width); }
  double length_mm() const { return in_mm(length); }
  // Whole dots at `dpi`, rounded half away from zero; sizes in inches are
  // taken in inches so that 4 in at 203 dpi is 812 dots exactly.
  int width_dots(int dpi) const;
  int length_dots(int dpi) const;

 private:
  double in_mm(double size) const {
    return in_inches ? std::round(size * 2540) / 100 : size;
  }
};

std::span<const StockSize> stock_sizes();

// The size of that name, letter case aside; null when there is none.
const StockSize *find_stock(std::string_view name);

// A few names nearest to `name` in spelling, quoted and comma-separated,
// for a message.
std::string close_stock_names(std::string_view name);

}  // namespace pelu::label

#endif
