// Straight lines: the "Lo," command names two opposite corners.
#include "pelu.h"

#include "command_text.h"
#include "error.h"
#include "gather.h"

#include <cstdint>
#include <limits>

namespace {

// The second corner is summed in 64 bits; a sum outside int is refused.
bool corner_fits(std::int64_t sum) {
  return sum >= std::numeric_limits<int>::min() &&
         sum <= std::numeric_limits<int>::max();
}

int draw_line(int x, int y, int dx, int dy) {
  const std::int64_t x2 = std::int64_t{x} + dx;
  const std::int64_t y2 = std::int64_t{y} + dy;
  if (!corner_fits(x2) || !corner_fits(y2)) {
    return pelu::fail(PELU_ERR_BAD_ARGUMENT,
                      "line end (%lld, %lld) is outside the int range",
                      static_cast<long long>(x2), static_cast<long long>(y2));
  }
  return pelu::CommandLine("Lo,")
      .number(x)
      .number(y)
      .number(static_cast<int>(x2))
      .number(static_cast<int>(y2))
      .send();
}

}  // namespace

int DrawHorLine(int x, int y, int length, int thickness) {
  return pelu::gathered([&] { return draw_line(x, y, length, thickness); });
}

int DrawVerLine(int x, int y, int length, int thickness) {
  return pelu::gathered([&] { return draw_line(x, y, thickness, length); });
}
