// A USB printer emulated at the kernel boundary: umockdev provides the sysfs
// and udev entries that libusb enumerates, and a handler answers the usbfs
// ioctls that libusb issues on the device node. libusb itself runs for real.
#ifndef PELU_TESTS_FAKE_PRINTER_H
#define PELU_TESTS_FAKE_PRINTER_H

#include <umockdev.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pelu::test {

struct UsbEndpoint {
  std::uint8_t address;
  std::uint8_t type = 2;  // bulk; 3 is interrupt
};

// What the device looks like on the bus.
struct UsbDeviceModel {
  std::string sysname = "1-1";  // udev lists devices in sysname order
  int busnum = 1;
  int devnum = 2;
  std::uint16_t vendor = 0x1209;
  std::uint16_t product = 0x0001;
  std::vector<UsbEndpoint> endpoints = {{0x81}, {0x02}};
  bool has_configuration = true;     // false: no configuration descriptor
  std::uint8_t interface_class = 7;  // printer; 3 is a keyboard or mouse
  // String descriptors, answered in US English; empty: none.
  std::string manufacturer;
  std::string product_name;
  std::string serial;
};

// The device's answer to one IN transfer.
struct InReply {
  std::vector<std::uint8_t> data;
  int status = 0;  // URB status: 0, -EPIPE (stall), -EOVERFLOW...
  std::chrono::milliseconds delay{0};
  bool unplug = false;  // instead of answering, the device goes away
};

// The device's handling of one OUT transfer.
struct OutReply {
  int submit_errno = 0;  // non-zero: the submission itself fails with it
  int accepted = -1;     // bytes taken; -1: all of them
  int status = 0;        // URB status
  bool unplug = false;   // the device goes away with this transfer in flight
};

class UsbTestbed;

class FakePrinter {
 public:
  FakePrinter(UsbTestbed &testbed, UsbDeviceModel model);
  ~FakePrinter();
  FakePrinter(const FakePrinter &) = delete;
  FakePrinter &operator=(const FakePrinter &) = delete;

  // A kernel driver holds interface 0 until libusb detaches it.
  void bindKernelDriver(const std::string &name);
  // The driver query (GETDRIVER) fails with this errno.
  void failDriverQuery(int error);
  // Claiming an interface fails with this errno.
  void refuseClaim(int error);
  // IN transfers take the queued replies in order; without one they wait
  // until libusb discards them.
  void queueIn(InReply reply);
  // OUT transfers take the queued outcomes in order, then are taken whole.
  void queueOut(OutReply reply);
  void queueOut(OutReply reply, int times);
  // Each OUT transfer completes this long after the previous one did (or
  // after its submission, if later), as on a bus that carries one transfer
  // per frame: 1 ms at full speed, 125 us at high speed. 0: at once.
  void setOutLatency(std::chrono::microseconds latency);
  // Complete every transfer in flight with -ENODEV, fail all later ioctls
  // with ENODEV, and announce the removal to udev.
  void unplug();

  // Bytes taken by each OUT transfer, in order.
  std::vector<std::vector<std::uint8_t>> outTransfers() const;
  // Every OUT submission, failed ones included.
  int outSubmissions() const;
  int inSubmissions() const;
  int discards() const;
  // Interfaces whose kernel driver was detached, in order.
  std::vector<int> detachedInterfaces() const;
  std::set<int> claimedInterfaces() const;
  // Requests of every ioctl, in order.
  std::vector<unsigned long> requests() const;
  // ioctls that no USB printer would have been asked for.
  std::vector<unsigned long> unexpectedRequests() const;

  const UsbDeviceModel &model() const { return model_; }
  std::string devnode() const;

 private:
  struct Urb;
  static gboolean onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                          gpointer self);
  void handle(UMockdevIoctlClient *client);
  void dispatch(UMockdevIoctlClient *client);
  void submit(UMockdevIoctlClient *client);
  void reap(UMockdevIoctlClient *client);
  void discard(UMockdevIoctlClient *client);
  void driverQuery(UMockdevIoctlClient *client);
  void driverIoctl(UMockdevIoctlClient *client);
  void claim(UMockdevIoctlClient *client);
  void release(UMockdevIoctlClient *client);
  void capabilities(UMockdevIoctlClient *client);

  void answerIn(Urb &urb, const InReply &reply);
  void answerControl(std::unique_ptr<Urb> urb);
  void finish(std::unique_ptr<Urb> urb);
  void startIn(std::unique_ptr<Urb> urb);
  void unplugLocked();
  void runTimers();

  UsbTestbed &testbed_;
  UsbDeviceModel model_;
  std::string syspath_;
  int fifo_ = -1;
  UMockdevIoctlBase *handler_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable timers_changed_;
  bool stopping_ = false;
  unsigned timer_changes_ = 0;
  std::string kernel_driver_;
  int driver_query_error_ = 0;
  int claim_error_ = 0;
  bool unplugged_ = false;
  bool removal_unannounced_ = false;
  std::set<int> claimed_;
  std::vector<int> detached_;
  std::deque<InReply> in_replies_;
  std::deque<OutReply> out_replies_;
  std::chrono::microseconds out_latency_{0};
  std::chrono::steady_clock::time_point last_out_done_;
  // URBs by their address in libusb's memory.
  std::map<unsigned long, std::unique_ptr<Urb>> waiting_;
  std::deque<std::unique_ptr<Urb>> reapable_;
  std::vector<std::vector<std::uint8_t>> out_transfers_;
  int out_submissions_ = 0;
  int in_submissions_ = 0;
  int discards_ = 0;
  std::vector<unsigned long> requests_;
  std::vector<unsigned long> unexpected_;
  std::thread timers_;
};

// The emulated system: create it before libusb_init, destroy it after
// libusb_exit. Devices live as long as the testbed.
class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed &) = delete;
  UsbTestbed &operator=(const UsbTestbed &) = delete;

  FakePrinter &attach(UsbDeviceModel model = {});
  // Unexpected ioctls over all devices.
  std::vector<unsigned long> unexpectedRequests() const;
  UMockdevTestbed *get() const { return testbed_; }
  std::string root() const;

 private:
  UMockdevTestbed *testbed_;
  std::vector<std::unique_ptr<FakePrinter>> devices_;
};

}  // namespace pelu::test

#endif
