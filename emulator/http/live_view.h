// The live view of pelu-emu: an HTTP server that shows the labels in a
// browser as they are rendered. It serves
//   /                   the page (and its script and style sheet)
//   /labels/N.png       label N's image
//   /labels/N.json      label N's report
//   /events             Server-Sent Events, one "label" event per label
// and nothing else. It runs on a thread of its own: publish() only stores
// the label and wakes the event streams, so a browser that stops reading
// never delays the printer.
#ifndef PELU_EMULATOR_HTTP_LIVE_VIEW_H
#define PELU_EMULATOR_HTTP_LIVE_VIEW_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelu::emu {

struct LiveViewLimits {
  std::size_t labels_kept = 100;              // the newest are served
  std::size_t bytes_kept = 64 * 1024 * 1024;  // PNG and JSON of those kept
  // Slots are shared so that no kind of client can take them all: event
  // streams beyond their share end the oldest stream (its page reconnects
  // and misses nothing), and connections with no request under way (not
  // yet sent, or kept alive after one) beyond theirs close the one that
  // has waited longest. The rest is always free for page loads.
  std::size_t connections = 64;
  std::size_t event_streams = 32;
  std::size_t waiting_connections = 16;
  std::size_t request_memory = 32 * 1024;  // request line and headers
  // A connection that neither sends nor takes anything for this long is
  // dropped; an idle event stream gets a comment line well before.
  std::chrono::seconds idle_timeout{10};
  // An event stream whose text has not gone out for this long (its reader
  // stopped reading) is dropped.
  std::chrono::seconds stream_drain_timeout{5};
};

class LiveView {
 public:
  // Serves on host:port (a name or a numeric IPv4/IPv6 address; port 0
  // picks a free one). Throws std::runtime_error with the reason.
  LiveView(const std::string &host, const std::string &port,
           const LiveViewLimits &limits = {});
  ~LiveView();
  LiveView(const LiveView &) = delete;
  LiveView &operator=(const LiveView &) = delete;

  int port() const;

  // Label `number` (counting from 1, increasing) is served from now on and
  // announced to every open event stream. Beyond the limits the oldest
  // labels are forgotten; the newest is always kept.
  void publish(int number, std::vector<std::uint8_t> png, std::string json);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelu::emu

#endif
