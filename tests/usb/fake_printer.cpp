/*
 * Answers libusb's usbfs ioctls for an emulated printer, with state that the tests script
 * beforehand and inspect afterwards. A request enters through onIoctl, and handle takes mutex_ and
 * lets dispatch pick the method that completes it. Submitted URBs either finish at once or sit in
 * waiting_ until a timer, a discard or an unplug ends them; finish then moves them to reapable_,
 * where reap collects them. The one-slot FIFO at the device node mirrors whether reapable_ is
 * empty, which is what wakes libusb's poll. A timer thread per printer shares all this state under
 * the same mutex_, and removal uevents are sent with that mutex released.
 */
#include "fake_printer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pelu::test {
namespace {

constexpr std::uint32_t kCapabilities =
    USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// Descriptor fields are little-endian: 0x1209 goes out as 0x09, 0x12.
void append16(std::vector<std::uint8_t> &out, unsigned value) {
  out.push_back(value & 0xff);
  out.push_back((value >> 8) & 0xff);
}

// String descriptor indexes: 1 manufacturer, 2 product, 3 serial.
std::uint8_t stringIndex(const UsbDeviceModel &model, const std::string &text) {
  // The string is recognised by its address, not its contents, so the caller must pass a reference
  // to the model's own member. A copy of the manufacturer would come out as index 3.
  if (&text == &model.manufacturer) return 1;
  return &text == &model.product_name ? 2 : 3;
}

// String descriptor `index`: 0 the languages (US English only), else the
// text in UTF-16LE; empty when there is no such string.
std::vector<std::uint8_t> stringDescriptor(const UsbDeviceModel &model,
                                           unsigned index) {
  if (index == 0) return {4, 3, 0x09, 0x04};
  const std::string *texts[] = {&model.manufacturer, &model.product_name,
                                &model.serial};
  // Index 0 has returned above, so index - 1 stays within 0 to 2 here.
  if (index > 3 || texts[index - 1]->empty()) return {};
  // The length byte is a placeholder until the text is in. "AB" gives {6, 3, 'A', 0, 'B', 0}: two
  // header bytes and two per character. Since the length is one byte, a text can have at most 126
  // characters.
  std::vector<std::uint8_t> out = {0, 3};
  for (char c : *texts[index - 1]) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  out[0] = static_cast<std::uint8_t>(out.size());
  return out;
}

// The sysfs "descriptors" attribute: the device descriptor, then the one
// configuration with interface 0 and its endpoints.
std::vector<std::uint8_t> descriptorsOf(const UsbDeviceModel &model) {
  // These 8 bytes, the two ids, the release number, three string indexes and the configuration
  // count must add up to the 18 announced in the first byte.
  std::vector<std::uint8_t> out = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
  append16(out, model.vendor);
  append16(out, model.product);
  out.insert(out.end(), {0x00, 0x01});
  for (const std::string *text :
       {&model.manufacturer, &model.product_name, &model.serial})
    out.push_back(text->empty() ? 0 : stringIndex(model, *text));
  out.push_back(model.has_configuration ? 1 : 0);
  if (!model.has_configuration) return out;
  // The total length covers the configuration header, the interface and 7 bytes per endpoint, so
  // the default two endpoints give 9 + 9 + 14 = 32. It has to change along with whatever is
  // appended below.
  const unsigned total = 9 + 9 + 7 * model.endpoints.size();
  out.insert(out.end(), {9, 2});
  append16(out, total);
  out.insert(out.end(), {1, 1, 0, 0x80, 50});
  out.insert(out.end(),
             {9, 4, 0, 0, static_cast<std::uint8_t>(model.endpoints.size()),
              model.interface_class, 1, 2, 0});
  for (const UsbEndpoint &endpoint : model.endpoints) {
    out.insert(out.end(), {7, 5, endpoint.address, endpoint.type});
    // 512 is the bulk packet size at high speed, matching the "speed" of 480 that the constructor
    // publishes. Other endpoint types get 64 bytes and a polling interval of 1.
    append16(out, endpoint.type == 2 ? 512 : 64);
    out.push_back(endpoint.type == 2 ? 0 : 1);
  }
  return out;
}

std::string busPath(const UsbDeviceModel &model) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", model.busnum,
                model.devnum);
  return path;
}

void complete(UMockdevIoctlClient *client, long result, int error) {
  umockdev_ioctl_client_complete(client, result, error);
}

// The memory that the ioctl argument points to, copied from libusb's side;
// changes go back when the ioctl completes.
UMockdevIoctlData *argumentData(UMockdevIoctlClient *client, std::size_t len) {
  return umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                     len, nullptr);
}

// Reads the argument itself as a number instead of following it. For submit and discard that
// number is the URB's address in libusb's memory, which serves as the key in waiting_.
unsigned long argumentValue(UMockdevIoctlClient *client) {
  unsigned long value = 0;
  std::memcpy(&value, umockdev_ioctl_client_get_arg(client)->data,
              sizeof value);
  return value;
}

// Owns one reference to resolved ioctl data and drops it on scope exit. Null is allowed, because a
// transfer of length zero has no buffer.
struct DataRef {
  UMockdevIoctlData *data;
  explicit DataRef(UMockdevIoctlData *owned) : data(owned) {}
  ~DataRef() {
    if (data) g_object_unref(data);
  }
  DataRef(const DataRef &) = delete;
  DataRef &operator=(const DataRef &) = delete;
};

}  // namespace

// One URB between its submission and its reaping.
struct FakePrinter::Urb {
  // Holds the references to the URB record and its data buffer from submission until reaping, so
  // results can be written long after the submitting ioctl has completed. `timed` marks the
  // entries that the timer thread looks at; `due` means nothing without it.
  unsigned long address = 0;
  DataRef record;
  DataRef buffer;
  bool timed = false;
  std::chrono::steady_clock::time_point due;
  InReply reply;

  Urb(unsigned long at, UMockdevIoctlData *urb, UMockdevIoctlData *data)
      : address(at), record(urb), buffer(data) {}
  usbdevfs_urb &fields() {
    return *reinterpret_cast<usbdevfs_urb *>(record.data->data);
  }
  // The top bit of an endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
  bool isIn() { return (fields().endpoint & 0x80) != 0; }
  void end(int status, int length) {
    fields().status = status;
    fields().actual_length = length;
  }
};

FakePrinter::FakePrinter(UsbTestbed &testbed, UsbDeviceModel model)
    : testbed_(testbed), model_(std::move(model)) {
  handler_ = umockdev_ioctl_base_new();
  // The raw `this` is handed to the signal, so the object must not move and must stay alive until
  // the destructor has detached the handler.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(onIoctl), this);
  GError *error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_.get(), devnode().c_str(),
                                     handler_, &error)) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("attach_ioctl: " + message);
  }

  const std::string busnum = std::to_string(model_.busnum);
  const std::string devnum = std::to_string(model_.devnum);
  // The arguments up to the first nullptr after the parent are sysfs attributes, the ones after it
  // udev properties. The returned path belongs to the caller, hence the copy and the g_free.
  gchar *syspath = umockdev_testbed_add_device(
      testbed_.get(), "usb", model_.sysname.c_str(), nullptr, "busnum",
      busnum.c_str(), "devnum", devnum.c_str(), "speed", "480",
      "bConfigurationValue", model_.has_configuration ? "1" : "", nullptr,
      "DEVNAME", devnode().c_str(), "DEVTYPE", "usb_device", nullptr);
  syspath_ = syspath;
  g_free(syspath);
  const std::vector<std::uint8_t> descriptors = descriptorsOf(model_);
  umockdev_testbed_set_attribute_binary(
      testbed_.get(), syspath_.c_str(), "descriptors",
      const_cast<guint8 *>(descriptors.data()), descriptors.size());

  // The node is a FIFO of one slot: holding a byte it polls "not writable"
  // (nothing to reap), empty it polls writable (a finished URB waits), so
  // libusb blocks in poll exactly as it does on usbfs.
  const std::string node = testbed_.root() + devnode();
  g_mkdir_with_parents(node.substr(0, node.rfind('/')).c_str(), 0755);
  ::unlink(node.c_str());
  // mkfifo fails on a path that already exists, which is why the node is unlinked first.
  if (::mkfifo(node.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
  // Opening for both reading and writing does not block waiting for a peer, and it keeps a reader
  // and a writer present, so libusb's descriptor sees no hang-up when nothing else is open.
  fifo_ = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Shrinking the pipe to one page leaves a single buffer slot. With the default capacity one byte
  // would not fill it, and the node would poll writable all the time.
  if (fifo_ < 0 || ::fcntl(fifo_, F_SETPIPE_SZ, 4096) < 0) {
    throw std::runtime_error("fifo");
  }
  // Nothing is reapable yet, so the FIFO starts out full.
  const char idle = 0;
  if (::write(fifo_, &idle, 1) != 1) throw std::runtime_error("fifo write");

  // Started last, since the thread uses syspath_, fifo_ and the shared state set up above.
  timers_ = std::thread([this] { runTimers(); });
}

// The timer thread is joined first because it still uses the testbed and the FIFO. The handler is
// detached before its reference is dropped, and the FIFO is closed once neither side can touch it.
FakePrinter::~FakePrinter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the timer thread cannot test its wait condition just before the
    // change and then miss the notification.
    stopping_ = true;
  }
  timers_changed_.notify_all();
  timers_.join();
  umockdev_testbed_detach_ioctl(testbed_.get(), devnode().c_str(), nullptr);
  g_object_unref(handler_);
  if (fifo_ >= 0) ::close(fifo_);
}

std::string FakePrinter::devnode() const {
  return busPath(model_);
}

void FakePrinter::bindKernelDriver(const std::string &name) {
  std::lock_guard lock(mutex_);
  kernel_driver_ = name;
}

void FakePrinter::failDriverQuery(int error) {
  std::lock_guard lock(mutex_);
  driver_query_error_ = error;
}

void FakePrinter::refuseClaim(int error) {
  std::lock_guard lock(mutex_);
  claim_error_ = error;
}

// Replies are matched when an IN transfer is submitted. One queued later does not wake a transfer
// that is already waiting; it goes to the next submission.
void FakePrinter::queueIn(InReply reply) {
  std::lock_guard lock(mutex_);
  in_replies_.push_back(std::move(reply));
}

void FakePrinter::queueOut(OutReply reply) {
  queueOut(reply, 1);
}

// The same outcome is queued `times` times; zero or less queues nothing.
void FakePrinter::queueOut(OutReply reply, int times) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) out_replies_.push_back(reply);
}

void FakePrinter::unplug() {
  {
    std::lock_guard lock(mutex_);
    unplugLocked();
  }
  // Sent after the lock's scope ends, as in handle and runTimers.
  umockdev_testbed_uevent(testbed_.get(), syspath_.c_str(), "remove");
}

// Returns a copy made under the lock, as the getters below do, because the ioctl handler and the
// timer thread may change the original at any moment.
std::vector<std::vector<std::uint8_t>> FakePrinter::outTransfers() const {
  std::lock_guard lock(mutex_);
  return out_transfers_;
}

int FakePrinter::outSubmissions() const {
  std::lock_guard lock(mutex_);
  return out_submissions_;
}

int FakePrinter::inSubmissions() const {
  std::lock_guard lock(mutex_);
  return in_submissions_;
}

int FakePrinter::discards() const {
  std::lock_guard lock(mutex_);
  return discards_;
}

std::vector<int> FakePrinter::detachedInterfaces() const {
  std::lock_guard lock(mutex_);
  return detached_;
}

std::set<int> FakePrinter::claimedInterfaces() const {
  std::lock_guard lock(mutex_);
  return claimed_;
}

std::vector<unsigned long> FakePrinter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<unsigned long> FakePrinter::unexpectedRequests() const {
  std::lock_guard lock(mutex_);
  return unexpected_;
}

gboolean FakePrinter::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client,
                              gpointer self) {
  static_cast<FakePrinter *>(self)->handle(client);
  // TRUE tells umockdev that the request was handled, so each path below dispatch has to complete
  // the client exactly once.
  return TRUE;
}

void FakePrinter::handle(UMockdevIoctlClient *client) {
  std::unique_lock lock(mutex_);
  dispatch(client);
  // submit sets this flag when an OUT transfer unplugs the device, since it runs with the lock
  // held and cannot send the uevent itself. The flag is cleared before unlocking, so the removal
  // is announced once.
  if (removal_unannounced_) {
    removal_unannounced_ = false;
    lock.unlock();
    umockdev_testbed_uevent(testbed_.get(), syspath_.c_str(), "remove");
  }
}

void FakePrinter::dispatch(UMockdevIoctlClient *client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  // Logged before the unplug check, so requests refused with ENODEV are listed too.
  requests_.push_back(request);
  // Finished URBs can still be reaped from a device that is gone.
  if (unplugged_ && request != USBDEVFS_REAPURBNDELAY) {
    complete(client, -1, ENODEV);
    return;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      return capabilities(client);
    case USBDEVFS_GETDRIVER:
      return driverQuery(client);
    case USBDEVFS_IOCTL:
      return driverIoctl(client);
    case USBDEVFS_CLAIMINTERFACE:
      return claim(client);
    case USBDEVFS_RELEASEINTERFACE:
      return release(client);
    case USBDEVFS_SUBMITURB:
      return submit(client);
    case USBDEVFS_REAPURBNDELAY:
      return reap(client);
    case USBDEVFS_DISCARDURB:
      return discard(client);
    default:
      unexpected_.push_back(request);
      complete(client, -1, ENOTTY);
  }
}

void FakePrinter::capabilities(UMockdevIoctlClient *client) {
  DataRef caps(argumentData(client, sizeof kCapabilities));
  std::memcpy(caps.data->data, &kCapabilities, sizeof kCapabilities);
  complete(client, 0, 0);
}

void FakePrinter::driverQuery(UMockdevIoctlClient *client) {
  DataRef query(argumentData(client, sizeof(usbdevfs_getdriver)));
  auto &answer = *reinterpret_cast<usbdevfs_getdriver *>(query.data->data);
  // A scripted error takes precedence over the driver state, so it shows even when a driver is
  // bound.
  if (driver_query_error_ != 0)
    return complete(client, -1, driver_query_error_);
  if (answer.interface != 0 || kernel_driver_.empty()) {
    return complete(client, -1, ENODATA);
  }
  std::snprintf(answer.driver, sizeof answer.driver, "%s",
                kernel_driver_.c_str());
  complete(client, 0, 0);
}

// USBDEVFS_IOCTL wraps a second ioctl code meant for an interface's driver. Disconnect is the one
// code answered; others are logged under the outer request number.
void FakePrinter::driverIoctl(UMockdevIoctlClient *client) {
  DataRef command(argumentData(client, sizeof(usbdevfs_ioctl)));
  const auto &call = *reinterpret_cast<usbdevfs_ioctl *>(command.data->data);
  if (static_cast<unsigned long>(call.ioctl_code) != USBDEVFS_DISCONNECT) {
    unexpected_.push_back(USBDEVFS_IOCTL);
    return complete(client, -1, ENOTTY);
  }
  if (call.ifno != 0 || kernel_driver_.empty()) {
    return complete(client, -1, ENODATA);
  }
  // An empty name means that no driver is bound, which is what lets a later claim succeed.
  kernel_driver_.clear();
  detached_.push_back(call.ifno);
  complete(client, 0, 0);
}

void FakePrinter::claim(UMockdevIoctlClient *client) {
  DataRef number(argumentData(client, sizeof(unsigned)));
  unsigned interface = 0;
  std::memcpy(&interface, number.data->data, sizeof interface);
  if (claim_error_ != 0) return complete(client, -1, claim_error_);
  if (interface != 0) return complete(client, -1, ENOENT);
  // Claiming while a kernel driver is bound gives EBUSY, so the driver has to be detached first.
  if (!kernel_driver_.empty()) return complete(client, -1, EBUSY);
  claimed_.insert(static_cast<int>(interface));
  complete(client, 0, 0);
}

void FakePrinter::release(UMockdevIoctlClient *client) {
  DataRef number(argumentData(client, sizeof(unsigned)));
  unsigned interface = 0;
  std::memcpy(&interface, number.data->data, sizeof interface);
  // erase returns 0 for an interface that was not claimed, so a second release fails with EINVAL.
  if (claimed_.erase(static_cast<int>(interface)) == 0) {
    return complete(client, -1, EINVAL);
  }
  complete(client, 0, 0);
}

// Control transfers are answered at once, IN transfers go to startIn, and OUT transfers use up one
// scripted outcome, or the default when the queue is empty. A URB may be finished before its
// submission is completed: reap needs mutex_, which is held until then.
void FakePrinter::submit(UMockdevIoctlClient *client) {
  const unsigned long address = argumentValue(client);
  UMockdevIoctlData *record = argumentData(client, sizeof(usbdevfs_urb));
  auto &fields = *reinterpret_cast<usbdevfs_urb *>(record->data);
  UMockdevIoctlData *buffer = nullptr;
  if (fields.buffer_length > 0) {
    buffer = umockdev_ioctl_data_resolve(record, offsetof(usbdevfs_urb, buffer),
                                         fields.buffer_length, nullptr);
  }
  // From here the Urb owns both references, so the early returns below release them.
  auto urb = std::make_unique<Urb>(address, record, buffer);
  if (fields.type == USBDEVFS_URB_TYPE_CONTROL && buffer != nullptr) {
    answerControl(std::move(urb));
    return complete(client, 0, 0);
  }
  if (fields.type != USBDEVFS_URB_TYPE_BULK) {
    unexpected_.push_back(USBDEVFS_SUBMITURB);
    return complete(client, -1, EINVAL);
  }
  if (urb->isIn()) {
    ++in_submissions_;
    startIn(std::move(urb));
    return complete(client, 0, 0);
  }

  ++out_submissions_;
  OutReply outcome;
  if (!out_replies_.empty()) {
    outcome = out_replies_.front();
    out_replies_.pop_front();
  }
  if (outcome.submit_errno != 0) {
    // The transfer was counted, but no bytes are recorded and nothing becomes reapable.
    return complete(client, -1, outcome.submit_errno);
  }
  // The submission succeeds and the URB is parked in waiting_ so that unplugLocked ends it with
  // -ENODEV like the others in flight. Its bytes are not recorded.
  if (outcome.unplug) {
    waiting_[address] = std::move(urb);
    unplugLocked();
    removal_unannounced_ = true;
    return complete(client, 0, 0);
  }
  const int length = fields.buffer_length;
  // For a 64-byte transfer, accepted = -1 takes 64, 10 takes 10, and 100 is cut to 64.
  const int taken =
      outcome.accepted < 0 ? length : std::min(outcome.accepted, length);
  const std::uint8_t *bytes = buffer ? buffer->data : nullptr;
  out_transfers_.emplace_back(bytes, bytes + taken);
  urb->end(outcome.status, taken);
  if (out_latency_.count() == 0) {
    finish(std::move(urb));
    return complete(client, 0, 0);
  }
  // Transfers queue up behind one another. With a latency of 125 us, submissions at 0 and 10 us
  // are due at 125 and 250 us; one at 400 us finds the bus idle and is due at 525 us.
  last_out_done_ =
      std::max(last_out_done_, std::chrono::steady_clock::now()) + out_latency_;
  urb->timed = true;
  urb->due = last_out_done_;
  waiting_[address] = std::move(urb);
  ++timer_changes_;
  timers_changed_.notify_all();
  complete(client, 0, 0);
}

// Applies to later submissions; transfers already waiting keep their due time.
void FakePrinter::setOutLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  out_latency_ = latency;
}

void FakePrinter::startIn(std::unique_ptr<Urb> urb) {
  if (in_replies_.empty()) {
    // Without a reply the URB is not timed, so it stays here until a discard or an unplug.
    waiting_[urb->address] = std::move(urb);
    return;
  }
  urb->reply = std::move(in_replies_.front());
  in_replies_.pop_front();
  // An unplug goes through the timer thread even with no delay, because that thread can release
  // the lock to announce the removal.
  if (urb->reply.delay.count() == 0 && !urb->reply.unplug) {
    answerIn(*urb, urb->reply);
    return finish(std::move(urb));
  }
  urb->timed = true;
  urb->due = std::chrono::steady_clock::now() + urb->reply.delay;
  waiting_[urb->address] = std::move(urb);
  ++timer_changes_;
  timers_changed_.notify_all();
}

void FakePrinter::answerIn(Urb &urb, const InReply &reply) {
  const int room = urb.fields().buffer_length;
  // A reply longer than the buffer is cut and the rest is lost: 100 bytes into a 64-byte buffer
  // deliver 64.
  const int length = std::min(room, static_cast<int>(reply.data.size()));
  // The check also keeps a null buffer, from a zero-length transfer, away from memcpy.
  if (length > 0) std::memcpy(urb.buffer.data->data, reply.data.data(), length);
  urb.end(reply.status, length);
}

// Only string descriptors are asked for on the control endpoint; the
// setup packet leads the buffer, the answer follows it.
void FakePrinter::answerControl(std::unique_ptr<Urb> urb) {
  constexpr int kSetup = 8;
  const std::uint8_t *setup = urb->buffer.data->data;
  // Bytes 6 and 7 hold the requested length, low byte first: 0xff, 0x00 asks for 255 bytes.
  const unsigned wanted = setup[6] | (setup[7] << 8);
  // Accepts a standard device-to-host request (0x80) for a descriptor (6) of type string (3). Byte
  // 2 is then the string index.
  if (setup[0] != 0x80 || setup[1] != 6 || setup[3] != 3) {
    unexpected_.push_back(USBDEVFS_SUBMITURB);
    urb->end(-EPIPE, 0);
    return finish(std::move(urb));
  }
  const std::vector<std::uint8_t> answer = stringDescriptor(model_, setup[2]);
  if (answer.empty()) {
    urb->end(-EPIPE, 0);  // a device stalls a request for no string
    return finish(std::move(urb));
  }
  const int room = urb->fields().buffer_length - kSetup;
  // The smallest of the three limits wins. With room for 255, 255 wanted and a 6-byte descriptor,
  // 6 bytes are copied; the setup packet is not counted in the length.
  const int length = std::min<int>(
      {room, static_cast<int>(wanted), static_cast<int>(answer.size())});
  std::memcpy(urb->buffer.data->data + kSetup, answer.data(), length);
  urb->end(0, length);
  finish(std::move(urb));
}

// Needs mutex_ held and the URB's status already set. The FIFO holds its byte exactly while
// reapable_ is empty, so the byte is taken out just for the first URB; with more already queued
// the node polls writable anyway.
void FakePrinter::finish(std::unique_ptr<Urb> urb) {
  if (reapable_.empty()) {
    char idle;
    if (::read(fifo_, &idle, 1) != 1) std::perror("fake printer fifo");
  }
  reapable_.push_back(std::move(urb));
}

void FakePrinter::reap(UMockdevIoctlClient *client) {
  if (reapable_.empty())
    return complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
  std::unique_ptr<Urb> urb = std::move(reapable_.front());
  reapable_.pop_front();
  DataRef slot(argumentData(client, sizeof(void *)));
  // Points libusb's slot at the URB's own record, which carries the status and length set by end.
  // `urb` lives until the function returns, so the record outlasts the completion.
  umockdev_ioctl_data_set_ptr(slot.data, 0, urb->record.data);
  complete(client, 0, 0);
  // After the last URB the byte goes back in, and poll blocks again until the next finish.
  if (reapable_.empty()) {
    const char idle = 0;
    if (::write(fifo_, &idle, 1) != 1) std::perror("fake printer fifo");
  }
}

void FakePrinter::discard(UMockdevIoctlClient *client) {
  ++discards_;
  const auto found = waiting_.find(argumentValue(client));
  // A URB that has finished or was never submitted is not in waiting_, so discarding it fails,
  // though the attempt is still counted.
  if (found == waiting_.end()) return complete(client, -1, EINVAL);
  std::unique_ptr<Urb> urb = std::move(found->second);
  waiting_.erase(found);
  // The timer thread may be sleeping until this transfer's due time, so it is made to choose
  // again.
  if (urb->timed) {
    ++timer_changes_;
    timers_changed_.notify_all();
  }
  // Discarding does not remove the URB from libusb's view; it still has to be reaped, with -ENOENT
  // as its status. A scripted reply it had taken is not put back in the queue.
  urb->end(-ENOENT, 0);
  finish(std::move(urb));
  complete(client, 0, 0);
}

// The caller holds mutex_ and must see to the removal uevent itself. finish empties the pointers
// but leaves the map entries, so the map is cleared after the loop rather than changed during it.
void FakePrinter::unplugLocked() {
  unplugged_ = true;
  for (auto &[address, urb] : waiting_) {
    urb->end(-ENODEV, 0);
    finish(std::move(urb));
  }
  waiting_.clear();
}

// Each pass picks the earliest timed URB, and either waits or ends it. The lock is released during
// waits, so after each one the loop scans waiting_ afresh instead of trusting an old iterator.
void FakePrinter::runTimers() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Snapshot taken under the lock: any increment after it makes `woken` true, so a transfer with
    // an earlier due time, or a discard, cuts the wait short.
    const unsigned changes = timer_changes_;
    auto next = waiting_.end();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->second->timed &&
          (next == waiting_.end() || it->second->due < next->second->due)) {
        next = it;
      }
    }
    const auto woken = [&] { return stopping_ || timer_changes_ != changes; };
    if (next == waiting_.end()) {
      timers_changed_.wait(lock, woken);
      continue;
    }
    // A copy: the transfer may be discarded (and freed) during the wait.
    const auto due = next->second->due;
    if (std::chrono::steady_clock::now() < due) {
      timers_changed_.wait_until(lock, due, woken);
      continue;
    }
    if (next->second->reply.unplug) {
      // This ends the triggering URB as well, so `next` is dead afterwards and the loop starts
      // over.
      unplugLocked();
      lock.unlock();
      umockdev_testbed_uevent(testbed_.get(), syspath_.c_str(), "remove");
      lock.lock();
      continue;
    }
    // Ownership is taken out of the map before the entry is erased, which would otherwise free the
    // URB.
    std::unique_ptr<Urb> urb = std::move(next->second);
    waiting_.erase(next);
    // An OUT transfer took its bytes on submission; it only waited.
    if (urb->isIn()) answerIn(*urb, urb->reply);
    finish(std::move(urb));
  }
}

UsbTestbed::UsbTestbed() : testbed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() {
  // The printers detach their handlers from the testbed when destroyed, so they must go before its
  // reference is dropped.
  devices_.clear();
  g_object_unref(testbed_);
}

FakePrinter &UsbTestbed::attach(UsbDeviceModel model) {
  // Holding printers by pointer keeps their addresses fixed as the vector grows, so earlier
  // references returned from here stay valid.
  devices_.push_back(std::make_unique<FakePrinter>(*this, std::move(model)));
  return *devices_.back();
}

std::vector<unsigned long> UsbTestbed::unexpectedRequests() const {
  std::vector<unsigned long> all;
  for (const auto &device : devices_) {
    // Each device locks itself for its own copy, so the combined list runs device by device in
    // order of attachment, not by time.
    const std::vector<unsigned long> some = device->unexpectedRequests();
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

std::string UsbTestbed::root() const {
  // The returned string is owned by the caller, so it is copied and then freed.
  gchar *dir = umockdev_testbed_get_root_dir(testbed_);
  std::string root = dir;
  g_free(dir);
  return root;
}

}  // namespace pelu::test
