// The route table: one record per transport, indexed by nowConn.
#include "transport_routes.h"

#include "error.h"
#include "pelu.h"

namespace pelu {
namespace {

// In the order of the nowConn values.
constexpr const Route *kRoutes[] = {&kUsbRoute, &kTcpRoute, &kFdRoute,
                                    &kWriterRoute};
constexpr int kRouteCount = sizeof kRoutes / sizeof kRoutes[0];

// This pins the numbers only; the order of the table itself must be kept by hand when a route is
// added.
static_assert(kConnUsb == 0 && kConnTcp == 1 && kConnFd == 2 &&
                  kConnWriter == 3,
              "kRoutes is indexed by the nowConn values");

int no_route() {
  return fail(PELU_ERR_NOT_CONNECTED,
              "no printer connection: nowConn is %d, which selects no "
              "transport",
              nowConn);
}

}  // namespace

const Route *selected_route() {
  // nowConn is a plain exported int, so each lookup checks it: with four routes 0 to 3 pass, while
  // -1 or 4 gives null instead of an index outside the table.
  if (nowConn < 0 || nowConn >= kRouteCount) return nullptr;
  return kRoutes[nowConn];
}

int route_send(const char *bytes, std::size_t length, bool more_follows) {
  const Route *route = selected_route();
  return route != nullptr ? route->send(bytes, length, more_follows)
                          : no_route();
}

int route_receive(char *buffer, std::size_t size) {
  const Route *route = selected_route();
  return route != nullptr ? route->receive(buffer, size) : no_route();
}

RouteStates save_routes() {
  RouteStates states;
  // Unselected routes are saved too; nowConn is not part of RouteStates and has to be kept
  // separately.
  for (const Route *route : kRoutes) route->save(states);
  return states;
}

void restore_routes(const RouteStates &states) {
  // The TCP route overwrites m_Socket without closing it, so a connection still needed must be
  // saved first.
  for (const Route *route : kRoutes) route->restore(states);
}

}  // namespace pelu
