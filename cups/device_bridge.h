// Hands libpelu's stream to a device that PAPPL opened (socket, USB, file,
// DNS-SD): PAPPL keeps finding, opening and watching printers, and libpelu
// composes every byte. libpelu's writer route hands each send to the
// bridge, which writes it with papplDeviceWrite on the job's own thread once
// the library is free again, so a slow printer holds up only its own jobs.
#ifndef PELU_CUPS_DEVICE_BRIDGE_H
#define PELU_CUPS_DEVICE_BRIDGE_H

#include <pappl/pappl.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace pelucups {

class DeviceBridge {
 public:
  // The job is the one whose bytes the bridge carries.
  DeviceBridge(pappl_device_t *device, pappl_job_t *job);
  ~DeviceBridge();
  DeviceBridge(const DeviceBridge &) = delete;
  DeviceBridge &operator=(const DeviceBridge &) = delete;

  // Flushes the device and waits until the printer has the bytes; true
  // when every byte reached it. Later calls give the same answer.
  bool finish();
  // After a failed finish: what went wrong, for the job's message.
  std::string failure() const;

 private:
  friend class LibraryRoute;
  // libpelu's writer and reader; `bridge` is the DeviceBridge.
  static long write_to_device(void *bridge, const void *bytes, size_t count);
  static long read_from_device(void *bridge, void *buffer, size_t size);
  // Writes what libpelu handed over while the route was held.
  void write_pending();

  pappl_device_t *device_;
  std::vector<unsigned char> pending_;
  bool device_failed_ = false;
  bool finished_ = false;
  // PAPPL buffers writes and its flush reports nothing: the device's count
  // of bytes written tells whether the last of them went out.
  size_t written_before_ = 0;
  size_t handed_ = 0;
  size_t written_ = 0;
  std::string undelivered_;
};

// Holds libpelu for one thread and routes its sends to a bridge: libpelu
// has one connection per process, and PAPPL runs every printer's jobs on
// threads of their own. The bytes reach the device after the library is
// released.
class LibraryRoute {
 public:
  explicit LibraryRoute(DeviceBridge &bridge);
  ~LibraryRoute();
  LibraryRoute(const LibraryRoute &) = delete;
  LibraryRoute &operator=(const LibraryRoute &) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
  DeviceBridge &bridge_;
};

}  // namespace pelucups

#endif
