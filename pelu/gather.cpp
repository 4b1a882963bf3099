// Gathered sends. One buffer serves the process: calls run one at a time,
// and every exported call empties it before it returns.
#include "gather.h"

#include <cstdlib>
#include <cstring>

#include "pelu.h"
#include "transport_routes.h"

namespace pelu {
namespace {

// 16 KiB: libusb hands a bulk transfer to usbfs in pieces of at most 16 KiB
// when the kernel cannot take larger ones, so a larger buffer would save no
// transfer there; over TCP a send of 16 KiB already costs little more than
// the copy of its bytes. The buffer is fixed, so gathering never allocates.
struct Gathering {
  int setting = -1;  // 1 on, 0 off, -1 not chosen
  int depth = 0;     // exported calls running (1 but for nesting)
  bool failed = false;
  std::size_t used = 0;
  char bytes[kGatherBytes];
};

Gathering gathering;

bool is_on() {
  if (gathering.setting < 0) {
    const char *chosen = std::getenv("PELU_GATHER");
    gathering.setting = chosen != nullptr && std::strcmp(chosen, "1") == 0;
  }
  return gathering.setting == 1;
}

// Sends what is gathered; after a failure nothing more goes out until the
// call ends. Only the call's last send may push the bytes out at once: a
// socket leaves them in full segments meanwhile.
int send_gathered(bool last = false) {
  if (gathering.failed) return -1;
  const std::size_t count = gathering.used;
  gathering.used = 0;
  if (count > 0 && route_send(gathering.bytes, count, !last) == -1) {
    gathering.failed = true;
    return -1;
  }
  return 1;
}

// A block that cannot wait in the buffer: an empty one (whose result the
// route decides) or one larger than the buffer. It goes out after what is
// gathered, in its place in the stream.
int send_in_order(const char *bytes, std::size_t length) {
  if (send_gathered() == -1) return -1;
  const int result = route_send(bytes, length);
  if (result == -1) gathering.failed = true;
  return result;
}

}  // namespace

int gather_setting() {
  return gathering.setting;
}

void restore_gather_setting(int setting) {
  gathering.setting = setting;
}

int set_gather(int on) {
  const int previous = is_on() ? 1 : 0;
  gathering.setting = on != 0 ? 1 : 0;
  return previous;
}

// With no route selected every send fails at once, as without gathering.
int gather_send(const char *bytes, std::size_t length) {
  const Route *route = selected_route();
  if (gathering.depth == 0 || route == nullptr || !is_on()) {
    return route_send(bytes, length);
  }
  if (gathering.failed) return -1;
  if (length == 0 || length > kGatherBytes) {
    return send_in_order(bytes, length);
  }
  if (gathering.used + length > kGatherBytes && send_gathered() == -1) {
    return -1;
  }
  std::memcpy(gathering.bytes + gathering.used, bytes, length);
  gathering.used += length;
  return route->whole_send_result(length);
}

GatherScope::GatherScope() {
  ++gathering.depth;
}

GatherScope::~GatherScope() {
  if (--gathering.depth == 0) {
    gathering.used = 0;
    gathering.failed = false;
  }
}

int GatherScope::finish(int result) {
  if (gathering.depth != 1) return result;
  return send_gathered(true) == -1 ? -1 : result;
}

}  // namespace pelu

int pelu_set_gather(int on) {
  return pelu::set_gather(on);
}
