/*
 * Serves the design page, the files its label names and its JSON calls to clients that hold a
 * token. Construction parses the listen address, opens the socket, notes the host and port bound,
 * and then starts the polling thread, which enters through handle. The library calls handle
 * repeatedly for one request: the first call checks host and token, later ones gather the body in
 * a Request, the last passes it to respond, and completed frees the Request. The session is called
 * on that thread without a lock, so it must outlive the server and stay untouched by other
 * threads.
 */
#include "design_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "bounded_file.h"
#include "design_assets.h"
#include "failure.h"

namespace pelu::cli {

namespace {

constexpr std::size_t kTokenBytes = 16;  // 128 bits
constexpr char kCookie[] = "pelu_design";
constexpr char kTokenHeader[] = "X-Pelu-Token";
// A label file is at most 4 MiB; its JSON in a request with some room.
constexpr std::size_t kMaxBody = 9 * label::kMebibyte;
// Images and fonts named by a label are served up to this size.
constexpr std::size_t kMaxServedFile = 64 * label::kMebibyte;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr unsigned kConnections = 32;
constexpr unsigned kIdleSeconds = 30;
// Memory the library may use for one connection, its headers included. A larger body arrives in
// several pieces, which handle joins.
constexpr std::size_t kRequestMemory = 64 * 1024;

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

// The token as lower-case hexadecimal, two digits a byte, so 16 bytes make 32 characters that need
// no escaping in a URL or a cookie.
std::string random_token() {
  std::array<unsigned char, kTokenBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes
    // on from where it stopped.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw PrinterError(std::string("cannot make a token: ") +
                         std::strerror(errno));
    filled += std::size_t(got);
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// Equal texts, in a time that does not tell how much of a guess was right.
bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  // XOR leaves a bit wherever two characters differ and OR keeps it, so the loop runs to the end
  // wherever the first difference lies.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

struct ListenAddress {
  std::string host;  // without brackets
  std::string port;
  bool ipv6 = false;
};

ListenAddress parse_listen(const std::string &listen) {
  ListenAddress address;
  // The last colon splits host from port because an IPv6 address has colons of its own:
  // "[::1]:8080" gives "[::1]" and "8080", and the brackets come off below.
  std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size())
    throw UsageError("--listen " + listen + ": expected HOST:PORT");
  address.host = listen.substr(0, colon);
  address.port = listen.substr(colon + 1);
  if (address.host.front() == '[' && address.host.back() == ']') {
    address.host = address.host.substr(1, address.host.size() - 2);
    address.ipv6 = true;
  }
  // The tests run left to right: stoi sees only one to five digits, so it can neither fail nor
  // overflow. 65536 passes the length test and is refused by its value.
  if (address.port.find_first_not_of("0123456789") != std::string::npos ||
      address.port.size() > 5 || std::stoi(address.port) > 65535)
    throw UsageError("--listen " + listen + ": the port is 0 to 65535");
  // Requests must name the address listened on, which a browser cannot do
  // with "any address".
  if (address.host == "0.0.0.0" || address.host == "::")
    throw UsageError("--listen " + listen +
                     ": name the address the browser will use, such as "
                     "127.0.0.1 or this machine's address on the network");
  return address;
}

// The socket is made here rather than by the HTTP library, so that a
// failure can say why (address in use, no such address).
int listen_socket(const ListenAddress &address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo *found = nullptr;
  int lookup =
      getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
  if (lookup != 0)
    throw UsageError("--listen: cannot resolve " + address.host + ": " +
                     gai_strerror(lookup));
  std::unique_ptr<addrinfo, AddrInfoReleaser> addresses(found);
  std::string error = "no address to listen on";
  for (addrinfo *entry = found; entry; entry = entry->ai_next) {
    // Non-blocking because the daemon's epoll loop accepts from it, and closed on exec so that a
    // program started later does not hold the port.
    int fd = socket(entry->ai_family,
                    entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    entry->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    // Lets a restarted designer bind the port while old connections on it still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 &&
        listen(fd, SOMAXCONN) == 0)
      return fd;
    // Kept before close, which may change errno. When no address works, the last failed bind or
    // listen gives the reason.
    error = std::strerror(errno);
    close(fd);
  }
  throw UsageError("--listen: cannot listen on " + address.host + ":" +
                   address.port + ": " + error);
}

// Asks the system for the port, since with port 0 in --listen the system picks it. Both families
// keep it in network byte order, hence ntohs.
int bound_port(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
    return 0;
  if (bound.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

struct HostHeaders {
  int count = 0;
  std::string value;
};

// Called once for each header. The count rises only on Host, whose first value is kept, so that
// refusal can turn away a request with two.
MHD_Result collect_host(void *headers, MHD_ValueKind, const char *name,
                        const char *value) {
  auto &found = *static_cast<HostHeaders *>(headers);
  if (strcasecmp(name, MHD_HTTP_HEADER_HOST) == 0 && found.count++ == 0)
    found.value = value ? value : "";
  return MHD_YES;
}

void add_common_headers(MHD_Response *response, std::string_view type) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          std::string(type).c_str());
  // nosniff holds the browser to the type given here, and no-store makes it ask again, so an image
  // changed on disk under the same name is fetched anew.
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  // The page's address holds the token: it goes nowhere else.
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; "
                          "style-src 'self'; img-src 'self' data:; "
                          "connect-src 'self'; base-uri 'none'; "
                          "form-action 'none'; frame-ancestors 'none'");
}

MHD_Result queue(MHD_Connection *connection, unsigned status,
                 std::string_view type, std::string_view body,
                 const std::string &cookie = {}) {
  // The library copies the body, so callers may pass text that dies with their own frame.
  Response response(MHD_create_response_from_buffer(
      body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY));
  if (!response) return MHD_NO;
  add_common_headers(response.get(), type);
  if (!cookie.empty())
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_SET_COOKIE,
                            cookie.c_str());
  return MHD_queue_response(connection, status, response.get());
}

MHD_Result queue_status(MHD_Connection *connection, unsigned status) {
  std::string body =
      std::to_string(status) + " " + MHD_get_reason_phrase_for(status) + "\n";
  return queue(connection, status, "text/plain; charset=utf-8", body);
}

std::string_view file_type(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot));
  if (strcasecmp(extension.c_str(), ".png") == 0) return "image/png";
  if (strcasecmp(extension.c_str(), ".otf") == 0) return "font/otf";
  if (strcasecmp(extension.c_str(), ".ttc") == 0) return "font/collection";
  // What is left is .ttf: the session names only files ending in .png, .ttf, .otf or .ttc.
  return "font/ttf";
}

// One request: its body as it arrives, and whether it was refused before.
struct Request {
  std::string body;
  unsigned refused = 0;  // the status that refuses it, 0: allowed
};

}  // namespace

class DesignServer::Impl {
 public:
  Impl(DesignSession &session, const std::string &listen);

  std::string url() const {
    return "http://" + authority_ + "/?token=" + token_;
  }

 private:
  static MHD_Result handle(void *self, MHD_Connection *connection,
                           const char *url, const char *method,
                           const char *version, const char *upload_data,
                           size_t *upload_data_size, void **request);
  static void completed(void *self, MHD_Connection *connection, void **request,
                        MHD_RequestTerminationCode);
  unsigned refusal(MHD_Connection *connection, std::string_view path) const;
  bool has_token(MHD_Connection *connection, std::string_view path) const;
  MHD_Result respond(MHD_Connection *connection, std::string_view path,
                     std::string_view method, const std::string &body);
  MHD_Result serve_file(MHD_Connection *connection);

  DesignSession &session_;
  std::string token_ = random_token();
  std::string authority_;  // HOST:PORT as listened on, for the Host check
  // Declared last so that it is destroyed first: the thread has stopped before the token and the
  // authority it reads are gone.
  std::unique_ptr<MHD_Daemon, DaemonStopper> daemon_;
};

DesignServer::Impl::Impl(DesignSession &session, const std::string &listen)
    : session_(session) {
  ListenAddress address = parse_listen(listen);
  int fd = listen_socket(address);
  // Must be set before the daemon starts, as a request may come at once and refusal compares its
  // Host with this. An IPv6 host gets its brackets back, as browsers send them: "[::1]:8080".
  authority_ = (address.ipv6 ? "[" + address.host + "]" : address.host) + ":" +
               std::to_string(bound_port(fd));
  // One thread polls every connection, so the engine is called from that
  // thread alone; a client that stalls holds no thread.
  daemon_.reset(MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
      &Impl::handle, this, MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_CONNECTION_LIMIT, kConnections, MHD_OPTION_CONNECTION_TIMEOUT,
      kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory,
      MHD_OPTION_NOTIFY_COMPLETED, &Impl::completed, this, MHD_OPTION_END));
  if (!daemon_) {
    close(fd);
    throw PrinterError("cannot start the HTTP server on " + authority_);
  }
}

// Looks in the query (for "/" alone), then the header, then the cookie. The first one present
// decides: a wrong token in the address is refused even when the cookie is right.
bool DesignServer::Impl::has_token(MHD_Connection *connection,
                                   std::string_view path) const {
  if (path == "/") {
    const char *query =
        MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
    if (query != nullptr) return same_secret(query, token_);
  }
  const char *header =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, kTokenHeader);
  if (header != nullptr) return same_secret(header, token_);
  const char *cookie =
      MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookie);
  return cookie != nullptr && same_secret(cookie, token_);
}

// Returns 0 to let the request through, otherwise the status to answer with. Exactly one Host
// header must match the authority, whatever its letter case, before the token is looked at.
unsigned DesignServer::Impl::refusal(MHD_Connection *connection,
                                     std::string_view path) const {
  HostHeaders host;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &collect_host, &host);
  if (host.count != 1 ||
      strcasecmp(host.value.c_str(), authority_.c_str()) != 0)
    return MHD_HTTP_FORBIDDEN;
  return has_token(connection, path) ? 0 : MHD_HTTP_FORBIDDEN;
}

MHD_Result DesignServer::Impl::handle(void *self, MHD_Connection *connection,
                                      const char *url, const char *method,
                                      const char *, const char *upload_data,
                                      size_t *upload_data_size,
                                      void **request_slot) {
  auto &server = *static_cast<Impl *>(self);
  auto *request = static_cast<Request *>(*request_slot);
  // An empty slot marks the first call for a request, made once the headers are in and before the
  // body. The verdict is kept until the body has passed, and no response is queued yet.
  if (request == nullptr) {
    request = new Request;
    *request_slot = request;
    request->refused = server.refusal(connection, url);
    return MHD_YES;
  }
  // Setting the size to 0 below tells the library that the piece was taken. Pieces of a refused
  // request are taken too but not stored, so a body never grows beyond kMaxBody.
  if (*upload_data_size != 0) {
    if (request->refused == 0 &&
        request->body.size() + *upload_data_size > kMaxBody)
      request->refused = MHD_HTTP_CONTENT_TOO_LARGE;
    if (request->refused == 0)
      request->body.append(upload_data, *upload_data_size);
    *upload_data_size = 0;
    return MHD_YES;
  }
  if (request->refused != 0) return queue_status(connection, request->refused);
  // No exception may leave this function, since its caller is C code. What the session throws,
  // such as a failed write in save or a field of the wrong JSON type, becomes a 500 reply.
  try {
    return server.respond(connection, url, method, request->body);
  } catch (const std::bad_alloc &) {
    return queue_status(connection, MHD_HTTP_INTERNAL_SERVER_ERROR);
  } catch (const std::exception &error) {
    return queue(
        connection, MHD_HTTP_INTERNAL_SERVER_ERROR,
        "application/json; charset=utf-8",
        nlohmann::json({{"ok", false}, {"message", error.what()}})
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
}

void DesignServer::Impl::completed(void *, MHD_Connection *,
                                   void **request_slot,
                                   MHD_RequestTerminationCode) {
  delete static_cast<Request *>(*request_slot);
  *request_slot = nullptr;
}

MHD_Result DesignServer::Impl::respond(MHD_Connection *connection,
                                       std::string_view path,
                                       std::string_view method,
                                       const std::string &body) {
  const bool get = method == MHD_HTTP_METHOD_GET;
  const bool post = method == MHD_HTTP_METHOD_POST;
  if (get) {
    for (const DesignAsset &asset : design_assets()) {
      if (asset.path != path) continue;
      // The page's own requests carry the token as a cookie that no other
      // site's page sends along.
      std::string cookie = path == "/" ? std::string(kCookie) + "=" + token_ +
                                             "; Path=/; HttpOnly; "
                                             "SameSite=Strict"
                                       : std::string();
      return queue(connection, MHD_HTTP_OK, asset.content_type, asset.body,
                   cookie);
    }
    if (path == "/files") return serve_file(connection);
  }
  Reply reply;
  if (get && path == "/api/state") {
    reply = session_.state();
  } else if (post && path == "/api/render") {
    reply = session_.render(body);
  } else if (post && path == "/api/rows") {
    reply = session_.rows(body);
  } else if (post && path == "/api/save") {
    reply = session_.save(body);
  } else if (post && path == "/api/print") {
    reply = session_.print(body);
  } else {
    // GET and POST on a path without a matching entry, such as GET /api/save, get 404; other
    // methods get 405 whatever the path.
    return queue_status(connection, get || post ? MHD_HTTP_NOT_FOUND
                                                : MHD_HTTP_METHOD_NOT_ALLOWED);
  }
  return queue(connection, reply.status, reply.content_type, reply.body);
}

// Only a name the session has from the label is served, and a missing, unknown, unreadable or
// oversized file gives the same 404.
MHD_Result DesignServer::Impl::serve_file(MHD_Connection *connection) {
  const char *name =
      MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "name");
  std::optional<std::filesystem::path> file =
      name != nullptr ? session_.named_file(name) : std::nullopt;
  if (!file) return queue_status(connection, MHD_HTTP_NOT_FOUND);
  std::string bytes;
  try {
    bytes = label::read_bounded(file->string(), kMaxServedFile, "file");
  } catch (const std::exception &) {
    return queue_status(connection, MHD_HTTP_NOT_FOUND);
  }
  // A label names images as PNG files: anything else behind such a name
  // is not served.
  std::string_view type = file_type(name);
  if (type == "image/png" && !bytes.starts_with(kPngSignature))
    return queue_status(connection, MHD_HTTP_NOT_FOUND);
  return queue(connection, MHD_HTTP_OK, type, bytes);
}

DesignServer::DesignServer(DesignSession &session, const std::string &listen)
    : impl_(std::make_unique<Impl>(session, listen)) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it. Destroying Impl stops
// the daemon.
DesignServer::~DesignServer() = default;

std::string DesignServer::url() const {
  return impl_->url();
}

}  // namespace pelu::cli
