// Gathered sends (opt-in): while a call runs, what it sends is kept in a
// bounded buffer and goes out in as few sends or transfers as fit, with the
// same bytes in the same order. The call's own result stands unless a send
// of the gathered bytes fails, which makes it -1; nothing after a failed
// send goes out.
#ifndef PELU_GATHER_H
#define PELU_GATHER_H

#include <cstddef>

#include "pelu.h"

namespace pelu {

// The largest send the buffer makes (see gather.cpp for why this size).
inline constexpr std::size_t kGatherBytes = PELU_GATHER_BYTES;

// The setting: 1 on, 0 off, -1 not chosen yet (PELU_GATHER decides at the
// first send). Part of each printer record.
int gather_setting();
void restore_gather_setting(int setting);
// pelu_set_gather: chooses, and returns the previous setting as 0 or 1.
int set_gather(int on);

// sendbuf below the conveniences: while a call gathers, the bytes wait in
// the buffer (or go out with it), else they go straight to the route. The
// result is the route's, as if they had gone out at once.
int gather_send(const char *bytes, std::size_t length);

// Marks one exported call; the outermost one's end sends what is gathered.
class GatherScope {
 public:
  GatherScope();
  ~GatherScope();
  GatherScope(const GatherScope &) = delete;
  GatherScope &operator=(const GatherScope &) = delete;
  // The call's result with the final send's outcome folded in.
  int finish(int result);
};

// Runs one exported call with gathering as the setting says.
template <class Call>
int gathered(Call &&call) {
  GatherScope scope;
  return scope.finish(call());
}

}  // namespace pelu

#endif  // PELU_GATHER_H
