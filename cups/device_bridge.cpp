#include "device_bridge.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "pelu.h"
#include "socket_device.h"

namespace pelucups {
namespace {

std::mutex library_mutex;

constexpr size_t kCopyBlock = 64 * 1024;

size_t bytes_written(pappl_device_t *device) {
  pappl_devmetrics_t metrics{};
  papplDeviceGetMetrics(device, &metrics);
  return metrics.write_bytes;
}

}  // namespace

DeviceBridge::DeviceBridge(pappl_device_t *device, pappl_job_t *job)
    : device_(device) {
  renew_if_closed(device, job);
  written_before_ = bytes_written(device);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::system_error(errno, std::generic_category(), "socketpair");
  library_end_ = ends[0];
  device_end_ = ends[1];
  copier_ = std::thread(&DeviceBridge::copy_to_device, this);
}

DeviceBridge::~DeviceBridge() {
  finish();
  if (device_end_ != -1) close(device_end_);
}

// When the device refuses bytes the copier stops reading and closes its end,
// so libpelu's next send fails instead of waiting for ever.
void DeviceBridge::copy_to_device() {
  char block[kCopyBlock];
  for (;;) {
    ssize_t count = read(device_end_, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    handed_ += static_cast<size_t>(count);
    if (papplDeviceWrite(device_, block, static_cast<size_t>(count)) < 0) {
      device_failed_ = true;
      shutdown(device_end_, SHUT_RDWR);
      break;
    }
  }
}

bool DeviceBridge::finish() {
  if (library_end_ == -1) return !device_failed_;
  shutdown(library_end_, SHUT_WR);
  if (copier_.joinable()) copier_.join();
  close(library_end_);
  library_end_ = -1;
  papplDeviceFlush(device_);
  written_ = bytes_written(device_) - written_before_;
  if (written_ < handed_) device_failed_ = true;
  if (!device_failed_ && !confirm_delivery(device_, undelivered_))
    device_failed_ = true;
  return !device_failed_;
}

std::string DeviceBridge::failure() const {
  if (!undelivered_.empty()) return undelivered_;
  return "the printer took " + std::to_string(written_) + " of " +
         std::to_string(handed_.load()) + " bytes";
}

LibraryRoute::LibraryRoute(const DeviceBridge &bridge) : hold_(library_mutex) {
  // SetSocket closes the socket installed before; the route before this one
  // left none, so no bridge loses its end.
  m_Socket = -1;
  SetSocket(bridge.library_end());
  nowConn = PELU_CONN_TCP;
}

LibraryRoute::~LibraryRoute() {
  m_Socket = -1;
  nowConn = PELU_CONN_USB;
}

}  // namespace pelucups
