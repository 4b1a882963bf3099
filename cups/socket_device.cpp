#include "socket_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

namespace pelucups {
namespace {

constexpr int kConnectMs = 10000;
// A printer that takes no byte for this long (paused, out of labels, gone
// without a word) fails the write or the job.
constexpr int kStalledMs = 60000;
constexpr int kReadMs = 5000;
constexpr int kLingerMs = 2000;  // for the printer's last words at close
constexpr int kDefaultPort = 9100;
constexpr int kRetryMs = 5000;  // between attempts to reach a printer away
constexpr int kRetryStepMs = 100;

// A printer that accepts and at once closes or resets the connection acks
// the first bytes in its kernel all the same; its reset comes within this
// much of the connection's start.
constexpr auto kSettle = std::chrono::milliseconds(10);

struct Connection {
  int fd = -1;
  std::string host;
  int port = kDefaultPort;
  std::chrono::steady_clock::time_point opened =
      std::chrono::steady_clock::now();
};

// The devices this scheme opened: PAPPL's other schemes keep their own
// data in the same place.
std::mutex connections_mutex;
std::set<const Connection *> connections;

Connection *connection_of(pappl_device_t *device) {
  auto *connection = static_cast<Connection *>(papplDeviceGetData(device));
  std::lock_guard lock(connections_mutex);
  return connections.count(connection) ? connection : nullptr;
}

int connect_to(const char *host, int port, std::string &why) {
  addrinfo hints{}, *addresses = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  std::string service = std::to_string(port);
  if (int error = getaddrinfo(host, service.c_str(), &hints, &addresses)) {
    why = gai_strerror(error);
    return -1;
  }
  int fd = -1;
  for (addrinfo *a = addresses; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                a->ai_protocol);
    if (fd < 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    pollfd wait{fd, POLLOUT, 0};
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 &&
        (errno != EINPROGRESS || poll(&wait, 1, kConnectMs) != 1 ||
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
         error != 0)) {
      why = strerror(error ? error : errno ? errno : ETIMEDOUT);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(addresses);
  return fd;
}

bool open_socket(pappl_device_t *device, const char *uri, const char *) {
  char scheme[32], user[256], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user,
                      sizeof user, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK) {
    papplDeviceError(device, "Bad device URI '%s'", uri);
    return false;
  }
  std::string why;
  int fd = connect_to(host, port > 0 ? port : kDefaultPort, why);
  if (fd < 0) {
    papplDeviceError(device, "Unable to connect to '%s:%d': %s", host, port,
                     why.c_str());
    return false;
  }
  auto *connection = new Connection{fd, host, port > 0 ? port : kDefaultPort};
  {
    std::lock_guard lock(connections_mutex);
    connections.insert(connection);
  }
  papplDeviceSetData(device, connection);
  return true;
}

// Reads what the printer still says, so closing does not reset the
// connection over unread replies and lose the last bytes sent.
void close_socket(pappl_device_t *device) {
  Connection *connection = connection_of(device);
  if (!connection) return;
  shutdown(connection->fd, SHUT_WR);
  char discard[4096];
  pollfd wait{connection->fd, POLLIN, 0};
  while (poll(&wait, 1, kLingerMs) == 1 &&
         recv(connection->fd, discard, sizeof discard, 0) > 0) {
  }
  close(connection->fd);
  {
    std::lock_guard lock(connections_mutex);
    connections.erase(connection);
  }
  delete connection;
  papplDeviceSetData(device, nullptr);
}

ssize_t write_socket(pappl_device_t *device, const void *buffer, size_t bytes) {
  Connection *connection = connection_of(device);
  if (!connection) return -1;
  const char *at = static_cast<const char *>(buffer);
  size_t left = bytes;
  while (left > 0) {
    pollfd wait{connection->fd, POLLOUT, 0};
    int ready = poll(&wait, 1, kStalledMs);
    if (ready == 0) {
      papplDeviceError(device, "The printer took nothing for %d s",
                       kStalledMs / 1000);
      return -1;
    }
    ssize_t sent =
        ready < 0 ? -1 : send(connection->fd, at, left, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      papplDeviceError(device, "Unable to write to the printer: %s",
                       strerror(errno));
      return -1;
    }
    at += sent;
    left -= static_cast<size_t>(sent);
  }
  return static_cast<ssize_t>(bytes);
}

ssize_t read_socket(pappl_device_t *device, void *buffer, size_t bytes) {
  Connection *connection = connection_of(device);
  if (!connection) return -1;
  pollfd wait{connection->fd, POLLIN, 0};
  if (poll(&wait, 1, kReadMs) != 1) return 0;
  ssize_t count = recv(connection->fd, buffer, bytes, 0);
  return count < 0 && errno == EAGAIN ? 0 : count;
}

pappl_preason_t status_socket(pappl_device_t *) {
  return PAPPL_PREASON_NONE;
}

int unsent_bytes(int fd, std::string &why) {
  int error = 0, pending = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error) {
    why = strerror(error);
    return -1;
  }
  if (ioctl(fd, SIOCOUTQ, &pending) != 0) {
    why = strerror(errno);
    return -1;
  }
  return pending;
}

// A reset (POLLERR, POLLHUP) always counts; the printer's orderly close
// only where asked, since a printer may close once it has read a job.
bool closed_by_printer(const Connection &connection, short also, int wait_ms,
                       std::string &why) {
  pollfd wait{connection.fd, also, 0};
  if (poll(&wait, 1, wait_ms) != 1 ||
      !(wait.revents & (POLLERR | POLLHUP | also)))
    return false;
  if (unsent_bytes(connection.fd, why) >= 0)
    why = "the printer closed the connection";
  return true;
}

// A new connection gets the rest of its settling time to show a reset.
bool settled(const Connection &connection, std::string &why) {
  auto age = std::chrono::steady_clock::now() - connection.opened;
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(kSettle - age);
  return !closed_by_printer(
      connection, 0, static_cast<int>(std::max<long>(0, left.count())), why);
}

}  // namespace

void renew_if_closed(pappl_device_t *device, pappl_job_t *job) {
  Connection *connection = connection_of(device);
  std::string why;
  if (!connection || !closed_by_printer(*connection, POLLRDHUP, 0, why)) return;
  // The printer is away (restarting, say): the job waits for it, as PAPPL
  // waits for a printer it cannot open, until it is back or the job is
  // cancelled; then the job's first write fails and says why.
  int fd;
  while ((fd = connect_to(connection->host.c_str(), connection->port, why)) <
             0 &&
         !papplJobIsCanceled(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN,
                "The printer is unreachable (%s); trying again in %d s",
                why.c_str(), kRetryMs / 1000);
    for (int waited = 0; waited < kRetryMs && !papplJobIsCanceled(job);
         waited += kRetryStepMs)
      usleep(kRetryStepMs * 1000);
  }
  if (fd < 0) return;
  close(connection->fd);
  connection->fd = fd;
  connection->opened = std::chrono::steady_clock::now();
}

void add_socket_device() {
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, open_socket,
                       close_socket, read_socket, write_socket, status_socket,
                       nullptr);
}

// Polled rather than told: TCP says how much is unacknowledged, not when
// it changes.
bool confirm_delivery(pappl_device_t *device, std::string &why) {
  Connection *connection = connection_of(device);
  if (!connection) return true;
  constexpr int kStepMs = 5;
  int still_ms = 0, last = -1;
  for (;;) {
    int pending = unsent_bytes(connection->fd, why);
    if (pending < 0) return false;
    if (pending == 0) return settled(*connection, why);
    if (closed_by_printer(*connection, 0, 0, why)) return false;
    still_ms = pending == last ? still_ms + kStepMs : 0;
    if (still_ms >= kStalledMs) {
      why = "the printer took nothing for " +
            std::to_string(kStalledMs / 1000) + " s";
      return false;
    }
    last = pending;
    usleep(kStepMs * 1000);
  }
}

}  // namespace pelucups
