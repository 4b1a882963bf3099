// Carries libpelu's stream into a device that PAPPL opened (socket, USB,
// file, DNS-SD): PAPPL keeps finding, opening and watching printers, and
// libpelu composes and sends every byte. libpelu sends on its TCP socket
// route into one end of a local stream socket; a thread copies what arrives
// at the other end to papplDeviceWrite.
#ifndef PELU_CUPS_DEVICE_BRIDGE_H
#define PELU_CUPS_DEVICE_BRIDGE_H

#include <pappl/pappl.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace pelucups {

class DeviceBridge {
 public:
  // Throws std::system_error when the socket pair cannot be made. The job
  // is the one whose bytes the bridge carries.
  DeviceBridge(pappl_device_t *device, pappl_job_t *job);
  ~DeviceBridge();
  DeviceBridge(const DeviceBridge &) = delete;
  DeviceBridge &operator=(const DeviceBridge &) = delete;

  // Ends the stream, waits until the copy is done and flushes the device;
  // true when every byte reached the device.
  bool finish();
  // After a failed finish: what went wrong, for the job's message.
  std::string failure() const;

  int library_end() const { return library_end_; }

 private:
  void copy_to_device();

  pappl_device_t *device_;
  int library_end_ = -1;
  int device_end_ = -1;
  std::atomic<bool> device_failed_{false};
  // PAPPL buffers writes and its flush reports nothing: the device's count
  // of bytes written tells whether the last of them went out.
  size_t written_before_ = 0;
  std::atomic<size_t> handed_{0};
  size_t written_ = 0;
  std::string undelivered_;
  std::thread copier_;
};

// Holds libpelu for one thread and routes it to a bridge: libpelu has one
// connection per process, and PAPPL runs every printer's jobs on threads of
// their own.
class LibraryRoute {
 public:
  explicit LibraryRoute(const DeviceBridge &bridge);
  ~LibraryRoute();
  LibraryRoute(const LibraryRoute &) = delete;
  LibraryRoute &operator=(const LibraryRoute &) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
};

}  // namespace pelucups

#endif
