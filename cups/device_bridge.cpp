/*
 * Queues libpelu's sends in memory while a LibraryRoute holds the library, then writes them to the
 * PAPPL device once the route has released it. A route installs the bridge as libpelu's writer and
 * its destructor drains the queue, so the bridge must outlive its routes. finish() belongs after
 * the last route: it flushes, then compares the device's own byte count with what was handed over.
 */
#include "device_bridge.h"

#include "pelu.h"
#include "socket_device.h"

namespace pelucups {
namespace {

std::mutex library_mutex;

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
}

DeviceBridge::~DeviceBridge() {
  finish();
}

// Once the device has refused bytes nothing more is written, so libpelu's
// next send fails at once as well.
long DeviceBridge::write_to_device(void *bridge, const void *bytes,
                                   size_t count) {
  auto *self = static_cast<DeviceBridge *>(bridge);
  if (self->device_failed_) return -1;
  const auto *first = static_cast<const unsigned char *>(bytes);
  self->pending_.insert(self->pending_.end(), first, first + count);
  return static_cast<long>(count);
}

void DeviceBridge::write_pending() {
  size_t at = 0;
  while (!device_failed_ && at < pending_.size()) {
    const ssize_t taken =
        papplDeviceWrite(device_, pending_.data() + at, pending_.size() - at);
    // The untaken rest still counts as handed over: of 1000 bytes with 600 taken before the error,
    // handed_ grows by 600 + 400, so finish() sees the shortfall.
    if (taken <= 0) {
      handed_ += pending_.size() - at;
      device_failed_ = true;
      break;
    }
    handed_ += static_cast<size_t>(taken);
    at += static_cast<size_t>(taken);
  }
  pending_.clear();
}

long DeviceBridge::read_from_device(void *bridge, void *buffer, size_t size) {
  auto *self = static_cast<DeviceBridge *>(bridge);
  return static_cast<long>(papplDeviceRead(self->device_, buffer, size));
}

bool DeviceBridge::finish() {
  // The destructor calls this again after an explicit finish; the early return keeps it from
  // flushing and measuring twice.
  if (finished_) return !device_failed_;
  finished_ = true;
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
         std::to_string(handed_) + " bytes";
}

LibraryRoute::LibraryRoute(DeviceBridge &bridge)
    : hold_(library_mutex), bridge_(bridge) {
  pelu_set_writer(DeviceBridge::write_to_device, DeviceBridge::read_from_device,
                  &bridge);
  nowConn = PELU_CONN_WRITER;
}

// With the writer forgotten, a send outside a route fails as not connected
// instead of reaching another job's device.
LibraryRoute::~LibraryRoute() {
  pelu_set_writer(nullptr, nullptr, nullptr);
  // Unlocked by hand because hold_ would otherwise be released only after this body, keeping other
  // jobs off the library during a slow write.
  hold_.unlock();
  bridge_.write_pending();
}

}  // namespace pelucups
