// The byte funnel: every byte to and from the printer passes here, on to
// gathering and from there to the route that nowConn selects.
#include "pelu.h"

#include <cstring>

#include "gather.h"
#include "transport.h"
#include "transport_routes.h"

namespace pelu {

int send_bytes(const char *bytes, size_t length) {
  return gather_send(bytes, length);
}

int receive_bytes(char *buffer, size_t size) {
  return route_receive(buffer, size);
}

int send_line(const char *text) {
  if (send_bytes(text, strlen(text)) == -1) return -1;
  if (send_bytes("\r\n", 2) == -1) return -1;
  return 1;
}

int send_byte(char byte) {
  char one = byte;
  return send_bytes(&one, 1) == -1 ? -1 : 1;
}

int send_each_byte(const char *text) {
  for (const char *next = text; *next != '\0'; ++next) {
    if (send_byte(*next) == -1) return -1;
  }
  return 1;
}

}  // namespace pelu

int sendbuf(const char *bytes, size_t length) {
  return pelu::send_bytes(bytes, length);
}

int sendcommand(const char *text) {
  return pelu::gathered([&] { return pelu::send_line(text); });
}

int dprint(char byte) {
  return pelu::send_byte(byte);
}

int prnstr(const char *text) {
  return pelu::gathered([&] { return pelu::send_each_byte(text); });
}

int RcvBuf(char *buffer, size_t size) {
  return pelu::receive_bytes(buffer, size);
}
