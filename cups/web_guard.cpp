#include "web_guard.h"

#include <arpa/inet.h>
#include <avahi-client/lookup.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace pelucups {
namespace {

std::atomic<pappl_system_t *> guarded_system{nullptr};
std::atomic<int> read_timeout_seconds{0};

// PAPPL refuses a Host it does not know, and this is one.
constexpr const char *kRefusedHost = "refused.invalid";

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool valid_port(std::string_view port) {
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool is_own_address(const void *address, int family) {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs *entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != family) continue;
    if (family == AF_INET)
      found =
          memcmp(&reinterpret_cast<sockaddr_in *>(entry->ifa_addr)->sin_addr,
                 address, sizeof(in_addr)) == 0;
    else
      found =
          memcmp(&reinterpret_cast<sockaddr_in6 *>(entry->ifa_addr)->sin6_addr,
                 address, sizeof(in6_addr)) == 0;
  }
  freeifaddrs(list);
  return found;
}

// An address literal cannot be rebound to another machine, so every one of
// this machine's own is as good as a name; inet_pton takes only whole,
// strict literals ("127.0.0.1.evil.example" is none).
bool names_own_address(const std::string &literal, int family) {
  unsigned char address[sizeof(in6_addr)];
  if (inet_pton(family, literal.c_str(), address) != 1) return false;
  if (family == AF_INET && address[0] == 127) return true;
  if (family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(address)) return true;
  return is_own_address(address, family);
}

bool names_own_host(std::string_view name, std::string_view own_name) {
  if (name.empty()) return false;
  if (same_name(name, "localhost") || same_name(name, own_name)) return true;
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) != 0) return false;
  std::string short_name(host, strcspn(host, "."));
  return same_name(name, host) || same_name(name, short_name) ||
         same_name(name, short_name + ".local");
}

}  // namespace

bool host_names_this_server(std::string_view host, std::string_view own_name) {
  if (host.size() > 255) return false;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && !(after[0] == ':' && valid_port(after.substr(1))))
      return false;
    return names_own_address(std::string(host.substr(1, close - 1)), AF_INET6);
  }
  size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (colon != std::string_view::npos && !valid_port(host.substr(colon + 1)))
    return false;
  return names_own_address(std::string(name), AF_INET) ||
         names_own_host(name, own_name);
}

void guard_web_interface(pappl_system_t *system, int read_timeout) {
  read_timeout_seconds = read_timeout;
  guarded_system = system;
}

}  // namespace pelucups

// PAPPL 1.3 admits any Host that starts with a digit or "[", so a name
// such as 127.0.0.1.evil.example, pointed at this machine, lets another web
// site read and drive the web interface. PAPPL reads the field through
// libcups; this definition comes first in the program's symbol lookup and
// hands PAPPL a name it refuses whenever the Host is not this server.
//
// PAPPL also reads a client's document without a time-out, and prints PWG
// raster while it arrives: a client that stalls mid-document would hold
// the printer for ever. Every request's connection gets a read time-out
// here, where PAPPL first looks at the request.
extern "C" const char *httpGetField(http_t *http, http_field_t field) {
  using Getter = const char *(*)(http_t *, http_field_t);
  static const Getter real =
      reinterpret_cast<Getter>(dlsym(RTLD_NEXT, "httpGetField"));
  const char *value = real(http, field);
  pappl_system_t *system = pelucups::guarded_system;
  if (field != HTTP_FIELD_HOST || !system) return value;
  httpSetTimeout(http, pelucups::read_timeout_seconds, nullptr, nullptr);
  if (!value || !*value) return value;
  char own_name[256] = "";
  papplSystemGetHostName(system, own_name, sizeof own_name);
  return pelucups::host_names_this_server(value, own_name)
             ? value
             : pelucups::kRefusedHost;
}

// Without a running avahi-daemon PAPPL has no DNS-SD client, and avahi
// asserts on a browser made without one: listing devices would abort the
// server. No client means no DNS-SD devices, and the listing goes on.
extern "C" __attribute__((visibility("default"))) AvahiServiceBrowser *
avahi_service_browser_new(AvahiClient *client, AvahiIfIndex interface,
                          AvahiProtocol protocol, const char *type,
                          const char *domain, AvahiLookupFlags flags,
                          AvahiServiceBrowserCallback callback,
                          void *userdata) {
  using Maker =
      AvahiServiceBrowser *(*)(AvahiClient *, AvahiIfIndex, AvahiProtocol,
                               const char *, const char *, AvahiLookupFlags,
                               AvahiServiceBrowserCallback, void *);
  static const Maker real =
      reinterpret_cast<Maker>(dlsym(RTLD_NEXT, "avahi_service_browser_new"));
  if (!client || !real) return nullptr;
  return real(client, interface, protocol, type, domain, flags, callback,
              userdata);
}

extern "C" __attribute__((visibility("default"))) AvahiRecordBrowser *
avahi_record_browser_new(AvahiClient *client, AvahiIfIndex interface,
                         AvahiProtocol protocol, const char *name,
                         uint16_t clazz, uint16_t type, AvahiLookupFlags flags,
                         AvahiRecordBrowserCallback callback, void *userdata) {
  using Maker = AvahiRecordBrowser *(*)(AvahiClient *, AvahiIfIndex,
                                        AvahiProtocol, const char *, uint16_t,
                                        uint16_t, AvahiLookupFlags,
                                        AvahiRecordBrowserCallback, void *);
  static const Maker real =
      reinterpret_cast<Maker>(dlsym(RTLD_NEXT, "avahi_record_browser_new"));
  if (!client || !real) return nullptr;
  return real(client, interface, protocol, name, clazz, type, flags, callback,
              userdata);
}
