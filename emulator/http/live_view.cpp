// libmicrohttpd serves the live view: one thread polls every connection
// without blocking, an event stream with nothing to send is suspended
// rather than holding a thread, and the library itself bounds a request's
// memory and drops idle connections. cpp-httplib and civetweb give each
// connection a thread that blocks on it, so clients that stall or streams
// that stay open would use up their workers.
#include "live_view.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <thread>

#include "web_assets.h"

namespace pelu::emu {

namespace {

// Room for hundreds of announcements: an event stream that reads never
// fills it.
constexpr int kStreamSendBuffer = 16 * 1024;

struct StoredLabel {
  std::vector<std::uint8_t> png;
  std::string json;
  std::size_t size() const { return png.size() + json.size(); }
};

using LabelRef = std::shared_ptr<const StoredLabel>;

struct DaemonStopper {
  void operator()(MHD_Daemon *daemon) const { MHD_stop_daemon(daemon); }
};

struct ResponseReleaser {
  void operator()(MHD_Response *response) const {
    MHD_destroy_response(response);
  }
};
using Response = std::unique_ptr<MHD_Response, ResponseReleaser>;

struct AddrInfoReleaser {
  void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

bool is_loopback(const sockaddr *address) {
  if (address->sa_family == AF_INET) {
    auto *ipv4 = reinterpret_cast<const sockaddr_in *>(address);
    return ntohl(ipv4->sin_addr.s_addr) >> 24 == 127;
  }
  if (address->sa_family != AF_INET6) return false;
  const in6_addr &ipv6 =
      reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
  // ::ffff:127.0.0.1 is 127.0.0.1 reached through an IPv6 socket.
  return IN6_IS_ADDR_LOOPBACK(&ipv6) ||
         (IN6_IS_ADDR_V4MAPPED(&ipv6) && ipv6.s6_addr[12] == 127);
}

struct Listener {
  int fd = -1;
  bool loopback = false;
  std::optional<in6_addr> ipv6;  // the address, when it is one
};

// The listening socket is made here rather than by the HTTP library, so a
// failure can say why (address in use, no such address).
Listener listen_socket(const std::string &host, const std::string &port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (lookup != 0)
    throw std::runtime_error("cannot resolve " + host + ": " +
                             gai_strerror(lookup));
  std::unique_ptr<addrinfo, AddrInfoReleaser> addresses(found);
  std::string error = "no address to listen on";
  for (addrinfo *address = found; address; address = address->ai_next) {
    int fd = socket(address->ai_family,
                    address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    address->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 &&
        listen(fd, SOMAXCONN) == 0) {
      Listener listener{fd, is_loopback(address->ai_addr), std::nullopt};
      if (address->ai_family == AF_INET6)
        listener.ipv6 =
            reinterpret_cast<const sockaddr_in6 *>(address->ai_addr)->sin6_addr;
      return listener;
    }
    error = std::strerror(errno);
    close(fd);
  }
  throw std::runtime_error("cannot listen on " + host + ":" + port + ": " +
                           error);
}

// Paths are matched as sent: an escaped byte is never decoded into a
// path, so "%2e%2e" cannot become "..".
size_t keep_escaped(void *, MHD_Connection *, char *text) {
  return std::strlen(text);
}

// Header names are tokens: one with a space before its colon, or with a
// folded line run into it, is malformed and may hide a Host header.
bool is_token(std::string_view name) {
  constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kPunctuation.find(c) != std::string_view::npos;
  });
}

struct HostHeaders {
  int count = 0;
  std::string_view value;  // of the first
  bool malformed = false;  // some header name is not a token
};

MHD_Result collect_host(void *headers, MHD_ValueKind, const char *name,
                        const char *value) {
  auto &found = *static_cast<HostHeaders *>(headers);
  if (!is_token(name)) found.malformed = true;
  if (strcasecmp(name, MHD_HTTP_HEADER_HOST) == 0 && found.count++ == 0)
    found.value = value ? value : "";
  return MHD_YES;
}

std::string_view trim_spaces(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Nothing, or ":" and a port number.
bool is_port_suffix(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.size() > 6 || text.front() != ':') return false;
  return std::all_of(text.begin() + 1, text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "[...]" holding an IPv6 address that is ::1 or the one listened on.
bool names_ipv6_loopback(std::string_view name,
                         const std::optional<in6_addr> &listened_on) {
  if (name.size() < 2 || name.front() != '[' || name.back() != ']')
    return false;
  std::string literal(name.substr(1, name.size() - 2));
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, literal.c_str(), &ipv6) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&ipv6) ||
         (listened_on && std::memcmp(&ipv6, &*listened_on, sizeof ipv6) == 0);
}

// A view on loopback answers only requests that name a loopback host
// exactly: "localhost", a 127.x.y.z literal, "[::1]" or the IPv6 address
// it listens on, each with an optional port. A page elsewhere that points
// its own name at 127.0.0.1 (DNS rebinding) sends that name, and so cannot
// read the labels; a name that merely starts like a loopback one
// ("localhost.evil.example", "[::1]evil.example") is not one.
bool names_loopback(std::string_view header,
                    const std::optional<in6_addr> &listened_on) {
  std::string_view host = trim_spaces(header);
  std::size_t name_end = host.find(':');
  if (host.starts_with('[')) {
    name_end = host.find(']');
    if (name_end == std::string_view::npos) return false;
    ++name_end;
  }
  name_end = std::min(name_end, host.size());
  if (!is_port_suffix(host.substr(name_end))) return false;
  std::string name(host.substr(0, name_end));
  for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (name == "localhost" || names_ipv6_loopback(name, listened_on))
    return true;
  in_addr ipv4{};
  return inet_pton(AF_INET, name.c_str(), &ipv4) == 1 &&
         ntohl(ipv4.s_addr) >> 24 == 127;
}

bool is_suspicious(std::string_view path) {
  return path.find('%') != std::string_view::npos ||
         path.find('\\') != std::string_view::npos ||
         path.find("..") != std::string_view::npos;
}

// "N.png" or "N.json" with N written as the label's number is written.
std::optional<int> label_number(std::string_view name, std::string_view ext) {
  if (name.size() <= ext.size() || !name.ends_with(ext)) return std::nullopt;
  name.remove_suffix(ext.size());
  int number = 0;
  auto [end, error] =
      std::from_chars(name.data(), name.data() + name.size(), number);
  if (error != std::errc{} || end != name.data() + name.size() || number <= 0 ||
      std::to_string(number) != name)
    return std::nullopt;
  return number;
}

void add_common_headers(MHD_Response *response, std::string_view type) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          std::string(type).c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
}

MHD_Result queue(MHD_Connection *connection, unsigned status,
                 Response response) {
  if (!response) return MHD_NO;
  return MHD_queue_response(connection, status, response.get());
}

MHD_Result queue_text(MHD_Connection *connection, unsigned status,
                      std::string_view type, std::string_view body) {
  Response response(MHD_create_response_from_buffer(
      body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY));
  if (!response) return MHD_NO;
  add_common_headers(response.get(), type);
  return queue(connection, status, std::move(response));
}

MHD_Result queue_error(MHD_Connection *connection, unsigned status) {
  std::string body =
      std::to_string(status) + " " + MHD_get_reason_phrase_for(status) + "\n";
  return queue_text(connection, status, "text/plain; charset=utf-8", body);
}

MHD_Result queue_asset(MHD_Connection *connection, const WebAsset &asset) {
  Response response(MHD_create_response_from_buffer(
      asset.body.size(), const_cast<char *>(asset.body.data()),
      MHD_RESPMEM_PERSISTENT));
  if (!response) return MHD_NO;
  add_common_headers(response.get(), asset.content_type);
  // The page loads nothing from elsewhere, and may not be made to.
  MHD_add_response_header(response.get(), "Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; "
                          "style-src 'self'; img-src 'self'; "
                          "connect-src 'self'; base-uri 'none'; "
                          "frame-ancestors 'none'");
  return queue(connection, MHD_HTTP_OK, std::move(response));
}

// The response holds a reference to the label, so a label forgotten while
// it is being sent stays alive until the response is done.
void release_label(void *holder) {
  delete static_cast<LabelRef *>(holder);
}

MHD_Result queue_label_part(MHD_Connection *connection, LabelRef label,
                            bool png) {
  const void *data = png ? static_cast<const void *>(label->png.data())
                         : static_cast<const void *>(label->json.data());
  std::size_t size = png ? label->png.size() : label->json.size();
  auto *holder = new LabelRef(std::move(label));
  Response response(MHD_create_response_from_buffer_with_free_callback_cls(
      size, const_cast<void *>(data), release_label, holder));
  if (!response) {
    delete holder;
    return MHD_NO;
  }
  add_common_headers(response.get(),
                     png ? "image/png" : "application/json; charset=utf-8");
  return queue(connection, MHD_HTTP_OK, std::move(response));
}

}  // namespace

class LiveView::Impl {
 public:
  Impl(const std::string &host, const std::string &port,
       const LiveViewLimits &limits);
  ~Impl();

  int port() const { return port_; }
  void publish(int number, std::vector<std::uint8_t> png, std::string json);

 private:
  // One open event stream. It keeps no queue of its own: it remembers the
  // last label it announced and takes the next ones from the store, so a
  // stream that is not read costs no memory as labels arrive.
  struct EventStream {
    Impl *view = nullptr;
    MHD_Connection *connection = nullptr;
    std::uint64_t serial = 0;  // order of arrival
    int last_announced = 0;
    std::string pending;  // written up to `offset`
    std::size_t offset = 0;
    bool suspended = false;
    bool heartbeat_due = false;
    bool ended = false;  // made way for a newer stream
  };

  // One connection, known from its start to its close.
  struct Peer {
    int fd = -1;
    std::uint64_t waiting_since = 0;  // its key in waiting_; 0: busy
  };

  static MHD_Result handle(void *self, MHD_Connection *connection,
                           const char *url, const char *method,
                           const char *version, const char *upload_data,
                           size_t *upload_data_size, void **request);
  MHD_Result route(MHD_Connection *connection, std::string_view path,
                   bool http_1_0);
  // 0 when the request's Host header is as it must be, else the status
  // that refuses it.
  unsigned host_refusal(MHD_Connection *connection, bool http_1_0) const;
  MHD_Result queue_label(MHD_Connection *connection, std::string_view name);
  MHD_Result queue_events(MHD_Connection *connection);

  static void notify_connection(void *self, MHD_Connection *connection,
                                void **socket_context,
                                MHD_ConnectionNotificationCode code);
  static void notify_completed(void *self, MHD_Connection *connection,
                               void **request, MHD_RequestTerminationCode);
  void start_waiting(MHD_Connection *connection);
  void stop_waiting(MHD_Connection *connection);
  void close_surplus_waiting();
  void end_oldest_streams();  // with mutex_ held

  static ssize_t read_events(void *stream, uint64_t position, char *buffer,
                             size_t max);
  static void close_events(void *stream);
  // Fills the stream's pending text, or suspends it until there is some;
  // false once the view is stopping.
  bool refill(EventStream &stream);
  void wake_streams(bool heartbeat);  // with mutex_ held
  void forget_old_labels();           // with mutex_ held
  void beat(std::stop_token stop);

  LiveViewLimits limits_;
  // Told to every stream first: a page that reconnects to a server other
  // than the one it showed (pelu-emu restarted, numbers from 1 again)
  // starts afresh.
  std::string server_id_ = std::to_string(std::random_device()());
  int port_ = 0;
  bool loopback_ = false;                // listening on a loopback address
  std::optional<in6_addr> listen_ipv6_;  // the IPv6 address listened on
  std::mutex mutex_;
  std::map<int, LabelRef> labels_;
  std::size_t bytes_kept_ = 0;
  std::map<std::uint64_t, EventStream *> streams_;  // by serial
  std::uint64_t streams_opened_ = 0;
  bool stopping_ = false;
  // Touched on the server's one polling thread only, so without a lock.
  std::map<MHD_Connection *, Peer> peers_;
  std::map<std::uint64_t, MHD_Connection *> waiting_;  // longest first
  std::uint64_t waits_begun_ = 0;
  std::condition_variable_any beat_wait_;
  std::unique_ptr<MHD_Daemon, DaemonStopper> daemon_;
  std::jthread heartbeat_;
};

LiveView::Impl::Impl(const std::string &host, const std::string &port,
                     const LiveViewLimits &limits)
    : limits_(limits) {
  Listener listener = listen_socket(host, port);
  loopback_ = listener.loopback;
  listen_ipv6_ = listener.ipv6;
  daemon_.reset(MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL |
          MHD_ALLOW_SUSPEND_RESUME,
      0, nullptr, nullptr, &Impl::handle, this, MHD_OPTION_LISTEN_SOCKET,
      listener.fd, MHD_OPTION_CONNECTION_LIMIT, unsigned(limits.connections),
      MHD_OPTION_CONNECTION_TIMEOUT, unsigned(limits.idle_timeout.count()),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, std::size_t(limits.request_memory),
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escaped, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &Impl::notify_connection, this,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::notify_completed, this,
      MHD_OPTION_END));
  if (!daemon_) {
    close(listener.fd);
    throw std::runtime_error("cannot start the HTTP server on " + host + ":" +
                             port);
  }
  const MHD_DaemonInfo *info =
      MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : 0;
  heartbeat_ = std::jthread([this](std::stop_token stop) { beat(stop); });
}

LiveView::Impl::~Impl() {
  heartbeat_.request_stop();
  heartbeat_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_streams(false);  // each ends its stream
  }
  daemon_.reset();
}

void LiveView::Impl::publish(int number, std::vector<std::uint8_t> png,
                             std::string json) {
  auto label = std::make_shared<const StoredLabel>(
      StoredLabel{std::move(png), std::move(json)});
  std::lock_guard lock(mutex_);
  auto [place, added] = labels_.try_emplace(number, label);
  if (!added) {
    bytes_kept_ -= place->second->size();
    place->second = label;
  }
  bytes_kept_ += label->size();
  forget_old_labels();
  wake_streams(false);
}

void LiveView::Impl::forget_old_labels() {
  while (labels_.size() > 1 && (labels_.size() > limits_.labels_kept ||
                                bytes_kept_ > limits_.bytes_kept)) {
    bytes_kept_ -= labels_.begin()->second->size();
    labels_.erase(labels_.begin());
  }
}

void LiveView::Impl::notify_connection(void *self, MHD_Connection *connection,
                                       void **,
                                       MHD_ConnectionNotificationCode code) {
  auto &view = *static_cast<Impl *>(self);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    view.stop_waiting(connection);
    view.peers_.erase(connection);
    return;
  }
  const MHD_ConnectionInfo *info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  view.peers_[connection].fd = info ? info->connect_fd : -1;
  view.start_waiting(connection);
  view.close_surplus_waiting();
}

// After a response the connection may be kept alive for the next request:
// until that comes it waits like a new one.
void LiveView::Impl::notify_completed(void *self, MHD_Connection *connection,
                                      void **, MHD_RequestTerminationCode) {
  static_cast<Impl *>(self)->start_waiting(connection);
}

void LiveView::Impl::start_waiting(MHD_Connection *connection) {
  auto peer = peers_.find(connection);
  if (peer == peers_.end() || peer->second.waiting_since != 0) return;
  peer->second.waiting_since = ++waits_begun_;
  waiting_.emplace(peer->second.waiting_since, connection);
}

void LiveView::Impl::stop_waiting(MHD_Connection *connection) {
  auto peer = peers_.find(connection);
  if (peer == peers_.end() || peer->second.waiting_since == 0) return;
  waiting_.erase(peer->second.waiting_since);
  peer->second.waiting_since = 0;
}

// Connections that send nothing would otherwise hold every slot until
// they time out, and then the next ones from the listen queue would:
// beyond their share, the one that has waited longest goes. Shutting its
// socket down makes the server close it on its next turn; the descriptor
// is still open, as the server closes it only after telling us.
void LiveView::Impl::close_surplus_waiting() {
  while (waiting_.size() > limits_.waiting_connections) {
    MHD_Connection *oldest = waiting_.begin()->second;
    stop_waiting(oldest);
    int fd = peers_.at(oldest).fd;
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }
}

void LiveView::Impl::end_oldest_streams() {
  std::size_t open = 0;
  for (const auto &[serial, stream] : streams_) open += !stream->ended;
  for (auto &[serial, stream] : streams_) {
    if (open < limits_.event_streams) return;
    if (stream->ended) continue;
    stream->ended = true;
    --open;
    if (stream->suspended) {
      stream->suspended = false;
      MHD_resume_connection(stream->connection);
    }
  }
}

void LiveView::Impl::wake_streams(bool heartbeat) {
  for (auto &[serial, stream] : streams_) {
    if (!stream->suspended) continue;
    stream->suspended = false;
    stream->heartbeat_due = heartbeat;
    MHD_resume_connection(stream->connection);
  }
}

// Idle streams get a comment now and then: a proxy or browser keeps them
// open, and one whose reader has gone is found and closed.
void LiveView::Impl::beat(std::stop_token stop) {
  auto interval = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(100), limits_.idle_timeout / 2);
  std::unique_lock lock(mutex_);
  while (!beat_wait_.wait_for(lock, stop, interval, [] { return false; }) &&
         !stop.stop_requested())
    wake_streams(true);
}

MHD_Result LiveView::Impl::handle(void *self, MHD_Connection *connection,
                                  const char *url, const char *method,
                                  const char *version, const char *,
                                  size_t *upload_data_size, void **) {
  auto &view = *static_cast<Impl *>(self);
  view.stop_waiting(connection);  // a request is under way
  std::string_view verb = method;
  if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD) {
    *upload_data_size = 0;  // a body is not read, only discarded
    Response response(
        MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT));
    if (!response) return MHD_NO;
    add_common_headers(response.get(), "text/plain; charset=utf-8");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, std::move(response));
  }
  bool http_1_0 = std::string_view(version) == MHD_HTTP_VERSION_1_0;
  return view.route(connection, url, http_1_0);
}

unsigned LiveView::Impl::host_refusal(MHD_Connection *connection,
                                      bool http_1_0) const {
  HostHeaders host;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_host, &host);
  if (host.malformed || host.count > 1) return MHD_HTTP_BAD_REQUEST;
  // HTTP/1.1 requires a Host; on loopback an HTTP/1.0 request must still
  // say which name it is for.
  if (host.count == 0) return http_1_0 && !loopback_ ? 0 : MHD_HTTP_BAD_REQUEST;
  if (loopback_ && !names_loopback(host.value, listen_ipv6_))
    return MHD_HTTP_MISDIRECTED_REQUEST;
  return 0;
}

MHD_Result LiveView::Impl::route(MHD_Connection *connection,
                                 std::string_view path, bool http_1_0) {
  if (unsigned refusal = host_refusal(connection, http_1_0))
    return queue_error(connection, refusal);
  if (is_suspicious(path)) return queue_error(connection, MHD_HTTP_BAD_REQUEST);
  for (const WebAsset &asset : web_assets())
    if (asset.path == path) return queue_asset(connection, asset);
  if (path == "/events") return queue_events(connection);
  constexpr std::string_view kLabels = "/labels/";
  if (path.starts_with(kLabels))
    return queue_label(connection, path.substr(kLabels.size()));
  return queue_error(connection, MHD_HTTP_NOT_FOUND);
}

MHD_Result LiveView::Impl::queue_label(MHD_Connection *connection,
                                       std::string_view name) {
  std::optional<int> png_number = label_number(name, ".png");
  std::optional<int> number =
      png_number ? png_number : label_number(name, ".json");
  LabelRef label;
  if (number) {
    std::lock_guard lock(mutex_);
    auto found = labels_.find(*number);
    if (found != labels_.end()) label = found->second;
  }
  if (!label) return queue_error(connection, MHD_HTTP_NOT_FOUND);
  return queue_label_part(connection, std::move(label), bool(png_number));
}

MHD_Result LiveView::Impl::queue_events(MHD_Connection *connection) {
  auto stream = std::make_unique<EventStream>();
  stream->view = this;
  stream->connection = connection;
  // A browser that reconnects says what it saw last; it gets the rest.
  const char *last_seen =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID");
  if (last_seen) {
    std::string_view text = last_seen;
    std::from_chars(text.data(), text.data() + text.size(),
                    stream->last_announced);
  }
  stream->pending = "retry: 1000\nevent: start\ndata: {\"server\": \"" +
                    server_id_ + "\"}\n\n";
  Response response(MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 4096, &Impl::read_events, stream.get(),
      &Impl::close_events));
  if (!response) return MHD_NO;
  EventStream *registered = stream.release();  // the response owns it now
  {
    std::lock_guard lock(mutex_);
    end_oldest_streams();
    registered->serial = ++streams_opened_;
    streams_.emplace(registered->serial, registered);
  }
  // Suspended while it has nothing to say, a stream is never timed out;
  // with text to send it must get it out within this time. A small send
  // buffer makes a reader that stopped show soon as one whose text does
  // not go out, and bounds what the system holds for it.
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT,
                            unsigned(limits_.stream_drain_timeout.count()));
  if (auto peer = peers_.find(connection); peer != peers_.end()) {
    int buffer = kStreamSendBuffer;
    setsockopt(peer->second.fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  }
  add_common_headers(response.get(), "text/event-stream");
  return queue(connection, MHD_HTTP_OK, std::move(response));
}

ssize_t LiveView::Impl::read_events(void *opaque, uint64_t, char *buffer,
                                    size_t max) {
  auto &stream = *static_cast<EventStream *>(opaque);
  // Cut off, not ended: the connection closes rather than waiting for a
  // next request, and the page reconnects at once.
  if (stream.ended) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (stream.offset == stream.pending.size()) {
    if (!stream.view->refill(stream)) return MHD_CONTENT_READER_END_OF_STREAM;
    if (stream.pending.empty()) return 0;  // suspended until a label comes
  }
  std::size_t length = std::min(max, stream.pending.size() - stream.offset);
  std::memcpy(buffer, stream.pending.data() + stream.offset, length);
  stream.offset += length;
  return ssize_t(length);
}

bool LiveView::Impl::refill(EventStream &stream) {
  std::lock_guard lock(mutex_);
  stream.pending.clear();
  stream.offset = 0;
  if (stopping_) return false;
  for (auto at = labels_.upper_bound(stream.last_announced);
       at != labels_.end(); ++at) {
    std::string number = std::to_string(at->first);
    stream.pending += "id: " + number +
                      "\nevent: label\ndata: {\"number\": " + number + "}\n\n";
    stream.last_announced = at->first;
  }
  if (stream.pending.empty() && stream.heartbeat_due)
    stream.pending = ": still here\n\n";
  stream.heartbeat_due = false;
  if (stream.pending.empty()) {
    stream.suspended = true;
    MHD_suspend_connection(stream.connection);
  }
  return true;
}

void LiveView::Impl::close_events(void *opaque) {
  auto *stream = static_cast<EventStream *>(opaque);
  {
    std::lock_guard lock(stream->view->mutex_);
    stream->view->streams_.erase(stream->serial);
  }
  delete stream;
}

LiveView::LiveView(const std::string &host, const std::string &port,
                   const LiveViewLimits &limits)
    : impl_(std::make_unique<Impl>(host, port, limits)) {}

LiveView::~LiveView() = default;

int LiveView::port() const {
  return impl_->port();
}

void LiveView::publish(int number, std::vector<std::uint8_t> png,
                       std::string json) {
  impl_->publish(number, std::move(png), std::move(json));
}

}  // namespace pelu::emu
