// The seam between the layers that send and the transports: the route that
// nowConn selects, looked up in one place. Gathering sends through it; it
// calls nothing above it.
#ifndef PELU_TRANSPORT_ROUTES_H
#define PELU_TRANSPORT_ROUTES_H

#include <cstddef>

#include "route.h"

namespace pelu {

// The route nowConn selects, or null when it selects none.
const Route *selected_route();

// The selected route's send and receive; -1 with the reason recorded when
// nowConn selects no route.
int route_send(const char *bytes, std::size_t length,
               bool more_follows = false);
int route_receive(char *buffer, std::size_t size);

// Every route's part of the globals, for printer records.
RouteStates save_routes();
void restore_routes(const RouteStates &states);

}  // namespace pelu

#endif  // PELU_TRANSPORT_ROUTES_H
