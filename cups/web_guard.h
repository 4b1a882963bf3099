// What pelu-printer puts in front of PAPPL's HTTP server: the Host check
// that keeps other web sites out of the web interface, a read time-out for
// clients that stall, and discovery that goes quiet, instead of aborting,
// when no DNS-SD daemon runs.
#ifndef PELU_CUPS_WEB_GUARD_H
#define PELU_CUPS_WEB_GUARD_H

#include <pappl/pappl.h>

#include <string_view>

namespace pelucups {

// True when a request's Host field (name or address, an optional port)
// names this server: "localhost", the system's host name, a loopback
// address or an address of one of this machine's interfaces.
bool host_names_this_server(std::string_view host, std::string_view own_name);

// From now on requests whose Host names another server are refused, and
// a client that sends nothing for read_timeout seconds is dropped.
void guard_web_interface(pappl_system_t *system, int read_timeout);

}  // namespace pelucups

#endif
