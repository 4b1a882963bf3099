// The live view at the HTTP level, over loopback: its routes and what it
// refuses, its event stream, and that clients which stall or never read
// neither hold up publish() nor keep the server from the other clients.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "live_view.h"

namespace {

using namespace std::chrono_literals;
using pelu::emu::LiveView;
using pelu::emu::LiveViewLimits;

// Long enough for a loaded machine under sanitizers; only a hang uses it.
constexpr auto kPatience = 30s;

// Copies each character as one byte, with no terminator added, so "png" becomes three bytes.
std::vector<std::uint8_t> bytes_of(const std::string &text) {
  return {text.begin(), text.end()};
}

httplib::Client client_of(const LiveView &view) {
  // The view picks its own port, so every client has to ask it for the number.
  httplib::Client client("127.0.0.1", view.port());
  client.set_url_encode(false);  // paths go out exactly as written
  client.set_read_timeout(kPatience);
  return client;
}

// A plain socket that sends what it is told and reads only when asked.
class RawClient {
 public:
  // A receive_buffer of a few KiB makes a client that does not read show
  // soon as one whose data does not drain.
  explicit RawClient(int port, int receive_buffer = 0)
      : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0)
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                 sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&address),
                           sizeof address) != 0)
      throw std::runtime_error("cannot connect to the live view");
    timeval patience{std::chrono::seconds(kPatience).count(), 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  }
  ~RawClient() { close(fd_); }
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  // As much of `text` as the server takes before it closes.
  void send_some(const std::string &text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n =
          send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += std::size_t(n);
    }
  }
  // Everything until the server closes the connection, within kPatience.
  std::string read_to_end() {
    std::string received;
    char buffer[65536];
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&wait, 1, int(left.count())) <= 0) break;
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return received;
      received.append(buffer, std::size_t(n));
    }
    ADD_FAILURE() << "the server kept the connection open";
    return received;
  }

 private:
  int fd_;
};

// Reads /events on a thread of its own and keeps what arrived.
class EventReader {
 public:
  // Get blocks for as long as the stream is open, hence the thread. The receiver appends under the
  // lock and returns true to keep the stream going; ended_ is set only after Get has returned,
  // when no more text can come.
  explicit EventReader(const LiveView &view, httplib::Headers headers = {})
      : client_(client_of(view)), thread_([this, headers] {
          client_.Get("/events", headers, [this](const char *data, size_t n) {
            std::lock_guard lock(mutex_);
            text_.append(data, n);
            arrived_.notify_all();
            return true;
          });
          std::lock_guard lock(mutex_);
          ended_ = true;
          arrived_.notify_all();
        }) {}
  ~EventReader() {
    // stop() makes the pending Get return. Without it the join would wait on a stream that the
    // server has no reason to end.
    client_.stop();
    thread_.join();
  }

  // True once `part` has arrived; false if the stream ended first.
  bool wait_for(const std::string &part) {
    std::unique_lock lock(mutex_);
    // Waking on ended_ as well lets a dropped stream fail at once instead of after kPatience. The
    // text is then searched again, still under the lock, because a part that arrived just before
    // the end counts as found.
    return arrived_.wait_for(lock, kPatience, [&] {
      return text_.find(part) != std::string::npos || ended_;
    }) && text_.find(part) != std::string::npos;
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    // False means that the stream was still open after kPatience.
    return arrived_.wait_for(lock, kPatience, [&] { return ended_; });
  }
  std::string text() {
    // Returns a copy, since the reader thread may append to text_ as soon as the lock is released.
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string text_;
  bool ended_ = false;
  httplib::Client client_;
  std::thread thread_;  // last: starts once the rest is ready
};

std::string event_of(int number) {
  // This is one whole event, up to the blank line that ends it. A test that waits for event_of(3)
  // therefore knows that the event has arrived complete and not just its first line.
  return "id: " + std::to_string(number) +
         "\nevent: label\ndata: {\"number\": " + std::to_string(number) +
         "}\n\n";
}

class LiveViewTest : public ::testing::Test {
 protected:
  // The image is plain text such as "PNG of 2", which is enough because the view hands out the
  // bytes as it was given them.
  void publish_sample(int number) {
    view.publish(number, bytes_of("PNG of " + std::to_string(number)),
                 "{\"label\": " + std::to_string(number) + "}");
  }

  // Port "0" lets the system choose a free one, so tests running side by side do not collide.
  LiveView view{"127.0.0.1", "0"};
};

struct Route {
  const char *path;
  int status;
  const char *content_type;  // the start of it
  const char *body;          // exact, or nullptr for any
};

TEST_F(LiveViewTest, ServesItsRoutesAndRefusesEverythingElse) {
  publish_sample(1);
  publish_sample(2);
  // A label has one spelling only, so 0, 01, -1 and a number too large for 64 bits give 404, as
  // does any unknown path. Dot segments, percent signs and backslashes in the path give 400, even
  // where decoding would lead to a real label: "/labels/%31.png" stands for "/labels/1.png". A
  // query is ignored.
  const Route routes[] = {
      {"/", 200, "text/html", nullptr},
      {"/live-view.js", 200, "text/javascript", nullptr},
      {"/live-view.css", 200, "text/css", nullptr},
      {"/labels/1.png", 200, "image/png", "PNG of 1"},
      {"/labels/2.json", 200, "application/json", "{\"label\": 2}"},
      {"/labels/2.png?zoom=2", 200, "image/png", "PNG of 2"},
      {"/labels/3.png", 404, "text/plain", "404 Not Found\n"},
      {"/labels/0.png", 404, "text/plain", nullptr},
      {"/labels/01.png", 404, "text/plain", nullptr},
      {"/labels/-1.json", 404, "text/plain", nullptr},
      {"/labels/1.gif", 404, "text/plain", nullptr},
      {"/labels/1.png/", 404, "text/plain", nullptr},
      {"/labels/99999999999999999999.png", 404, "text/plain", nullptr},
      {"/labels/", 404, "text/plain", nullptr},
      {"/index.html", 404, "text/plain", nullptr},
      {"//labels/1.png", 404, "text/plain", nullptr},
      {"/etc/passwd", 404, "text/plain", nullptr},
      {"/labels/../live-view.js", 400, "text/plain", "400 Bad Request\n"},
      {"/../../etc/passwd", 400, "text/plain", nullptr},
      {"/labels/%2e%2e/live-view.js", 400, "text/plain", nullptr},
      {"/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd", 400, "text/plain", nullptr},
      {"/labels/..%2f..%2fetc%2fpasswd", 400, "text/plain", nullptr},
      {"/labels/%31.png", 400, "text/plain", nullptr},
      {"/%252e%252e/etc/passwd", 400, "text/plain", nullptr},
      {"/..\\..\\etc\\passwd", 400, "text/plain", nullptr},
  };
  httplib::Client client = client_of(view);
  for (const Route &route : routes) {
    SCOPED_TRACE(route.path);
    httplib::Result result = client.Get(route.path);
    // Tells a failed connection from a refusal: without a response there is no status to read.
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    EXPECT_EQ(result->status, route.status);
    // rfind with position 0 can match only at the start, so this is a prefix test that lets a
    // charset follow the type.
    EXPECT_EQ(
        result->get_header_value("Content-Type").rfind(route.content_type, 0),
        0u)
        << result->get_header_value("Content-Type");
    // Checked for each route, so refusals must carry the header as well.
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
    if (route.body) {
      EXPECT_EQ(result->body, route.body);
    }
  }
}

// On loopback it answers only requests for a loopback name: a page that
// points its own name at 127.0.0.1 gets nothing.
TEST_F(LiveViewTest, AnswersOnlyLoopbackHostNames) {
  struct Named {
    const char *host;
    // The status is 421 for a foreign name. Case is ignored, all of 127.x.x.x counts as loopback,
    // and the port need not be the view's own. The name is compared whole:
    // "127.0.0.1.evil.example" starts like an address and is still refused.
    int status;
  } names[] = {
      {"localhost:8080", 200},    {"LocalHost", 200},
      {"127.0.0.1", 200},         {"127.9.9.9:80", 200},
      {"[::1]:8080", 200},        {"evil.example", 421},
      {"evil.example:80", 421},   {"127.0.0.1.evil.example", 421},
      {"localhost.example", 421}, {"[::2]:80", 421},
  };
  httplib::Client client = client_of(view);
  for (const Named &named : names) {
    SCOPED_TRACE(named.host);
    // A Host header given here takes the place of the one that the client would write itself.
    httplib::Result result = client.Get("/", {{"Host", named.host}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, named.status);
  }
}

// GET /labels/1.json with the header lines as given, over a plain socket:
// the status must be `status`, and the label is in the reply only on 200.
void expect_host_answer(const LiveView &view, const char *version,
                        const std::string &headers, int status) {
  std::string request = std::string("GET /labels/1.json HTTP/") + version +
                        "\r\n" + headers + "\r\n";
  SCOPED_TRACE(request);
  RawClient client(view.port());
  client.send_some(request);
  std::string reply = client.read_to_end();
  ASSERT_GE(reply.size(), 12u) << reply;
  EXPECT_EQ(std::stoi(reply.substr(9, 3)), status) << reply;
  EXPECT_EQ(reply.find("{\"label\": 1}") != std::string::npos, status == 200)
      << reply;
}

// The Host header as sent, byte for byte: only one exact loopback name is
// served; a missing, doubled or malformed Host (which the HTTP library
// would not parse as one) is a bad request, and a name that only starts
// or ends like a loopback one is for another server.
TEST_F(LiveViewTest, RefusesHostHeadersItCannotTrust) {
  publish_sample(1);
  const struct {
    const char *version;
    const char *headers;
    int status;
  } cases[] = {
      {"1.1", "Host: localhost\r\n", 200},
      {"1.1", "Host: LOCALHOST:8080\r\n", 200},
      {"1.1", "Host: 127.0.0.1:1\r\n", 200},
      {"1.1", "Host: 127.255.0.9\r\n", 200},
      {"1.1", "Host: [::1]\r\n", 200},
      {"1.1", "Host: [::1]:65535\r\n", 200},
      {"1.1", "Host:  localhost \t\r\n", 200},
      {"1.1", "host: localhost\r\nX-Other: y\r\n", 200},
      {"1.0", "Host: localhost\r\n", 200},
      {"1.1", "", 400},
      {"1.0", "", 400},
      {"1.1", "Host : evil.example\r\n", 400},
      {"1.1", "Host\t: evil.example\r\n", 400},
      {"1.1", "Host: localhost\r\n evil.example\r\n", 400},
      {"1.1", "Host:\r\n evil.example\r\n", 400},
      {"1.1", "Host: localhost\r\nHost: evil.example\r\n", 400},
      {"1.1", "Host: localhost\r\nhost: localhost\r\n", 400},
      {"1.1", "X: y\r\n Host: evil.example\r\n", 400},
      {"1.1", "Host: evil.example\r\n", 421},
      {"1.0", "Host: evil.example\r\n", 421},
      {"1.1", "Host: 127.0.0.1.evil.example\r\n", 421},
      {"1.1", "Host: localhost.evil.example\r\n", 421},
      {"1.1", "Host: [::1]evil.example\r\n", 421},
      {"1.1", "Host: [::1]:80evil.example\r\n", 421},
      {"1.1", "Host: evil.example@localhost\r\n", 421},
      {"1.1", "Host: localhost:\r\n", 421},
      {"1.1", "Host: localhost:80:80\r\n", 421},
      {"1.1", "Host: localhost:1234567\r\n", 421},
      {"1.1", "Host: local host\r\n", 421},
      {"1.1", "Host: 127.1\r\n", 421},
      {"1.1", "Host: 2130706433\r\n", 421},
      {"1.1", "Host: 0x7f.0.0.1\r\n", 421},
      {"1.1", "Host: 128.0.0.1\r\n", 421},
      {"1.1", "Host: [::1\r\n", 421},
      {"1.1", "Host: [::2]:80\r\n", 421},
      {"1.1", "Host: \r\n", 421},
  };
  for (const auto &test : cases)
    expect_host_answer(view, test.version, test.headers, test.status);
}

// Listening on 127.0.0.1 through an IPv6 socket is loopback all the same;
// the address it listens on is a name it answers to, in any spelling.
TEST(LiveViewHostTest, MappedLoopbackAddressIsCheckedAndAnswersToItself) {
  LiveView view("::ffff:127.0.0.1", "0");
  view.publish(1, bytes_of("png"), "{\"label\": 1}");
  const struct {
    const char *headers;
    int status;
  } cases[] = {
      {"Host: [::ffff:7f00:1]:8080\r\n", 200},
      {"Host: [::FFFF:127.0.0.1]\r\n", 200},
      {"Host: localhost\r\n", 200},
      {"Host: [::ffff:7f00:2]\r\n", 421},
      {"Host: evil.example\r\n", 421},
      {"", 400},
  };
  for (const auto &test : cases)
    expect_host_answer(view, "1.1", test.headers, test.status);
}

TEST_F(LiveViewTest, AnswersOnlyGetAndHead) {
  httplib::Client client = client_of(view);
  httplib::Result head = client.Head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // The three requests are made while this array is initialised, in the order written; the loop
  // only looks at the results. No label has been published, so a 405 for "/labels/1.png" shows
  // that the method is judged before the label is looked up.
  struct Refused {
    const char *name;
    httplib::Result result;
  } refused[] = {
      {"POST", client.Post("/labels/1.png", "x", "text/plain")},
      {"PUT", client.Put("/", "x", "text/plain")},
      {"DELETE", client.Delete("/labels/1.png")},
  };
  for (const Refused &method : refused) {
    SCOPED_TRACE(method.name);
    ASSERT_TRUE(method.result);
    EXPECT_EQ(method.result->status, 405);
    EXPECT_EQ(method.result->get_header_value("Allow"), "GET, HEAD");
  }
}

// The page works offline: it names no other origin, and its policy lets
// the browser load nothing but the view's own files.
TEST_F(LiveViewTest, PageLoadsNothingFromElsewhere) {
  httplib::Client client = client_of(view);
  for (const char *path : {"/", "/live-view.js", "/live-view.css"}) {
    SCOPED_TRACE(path);
    httplib::Result result = client.Get(path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->body.find("http:"), std::string::npos);
    EXPECT_EQ(result->body.find("https:"), std::string::npos);
    // The first "//" must also be the first "// ", the start of a comment. In "//host/x // note"
    // the two positions differ and the check fails; with no "//" at all both are npos and it
    // passes.
    EXPECT_EQ(result->body.find("//"), result->body.find("// "))
        << "a protocol-relative address";
    std::string policy = result->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  }
}

TEST_F(LiveViewTest, DropsOversizedRequestsAndKeepsServing) {
  struct Oversized {
    const char *name;
    std::string request;
  } cases[] = {
      {"huge header", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " +
                          std::string(1 << 20, 'a') + "\r\n\r\n"},
      {"many headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                           [] {
                             std::string lines;
                             for (int i = 0; i < 20000; ++i)
                               lines += "X-" + std::to_string(i) + ": y\r\n";
                             return lines;
                           }() +
                           "\r\n"},
      {"huge path", "GET /" + std::string(1 << 20, 'a') +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  for (const Oversized &oversized : cases) {
    SCOPED_TRACE(oversized.name);
    // Each case gets a connection of its own, as the server is expected to close it afterwards.
    RawClient client(view.port());
    client.send_some(oversized.request);  // the server may close first
    std::string reply = client.read_to_end();
    // An empty reply is accepted too: the server may drop the connection without an answer, or a
    // reset may discard the answer before it is read.
    if (!reply.empty()) {
      // In "HTTP/1.1 431 ..." the version and the space take 9 characters, so the status is the
      // three digits from offset 9.
      int status = std::stoi(reply.substr(9, 3));
      EXPECT_TRUE(status == 431 || status == 414 || status == 400)
          << reply.substr(0, 200);
    }
  }
  // A new client shows that the server still accepts connections after the three it has dropped.
  httplib::Result after = client_of(view).Get("/");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200);
}

TEST_F(LiveViewTest, EventStreamAnnouncesKeptLabelsThenNewOnes) {
  // Published before the reader connects, so label 1 can reach it only from the store. Labels 2
  // and 3 follow once event 1 has been seen and so arrive on a stream already open.
  publish_sample(1);
  EventReader reader(view);
  ASSERT_TRUE(reader.wait_for(event_of(1)));
  publish_sample(2);
  publish_sample(3);
  ASSERT_TRUE(reader.wait_for(event_of(3)));
  std::string text = reader.text();
  EXPECT_EQ(text.rfind("retry: 1000\nevent: start\ndata: {\"server\": \"", 0),
            0u);
  // Event 2 has to begin exactly where event 1 ends, which rules out a gap, a repeat or another
  // order between them.
  EXPECT_EQ(text.find(event_of(1)) + event_of(1).size(),
            text.find(event_of(2)));
  EXPECT_EQ(text.find(event_of(1)), text.rfind(event_of(1)))
      << "label 1 announced twice";
}

// A browser that reconnects sends the last id it saw and gets the rest.
TEST_F(LiveViewTest, EventStreamResumesAfterLastEventId) {
  for (int number = 1; number <= 3; ++number) publish_sample(number);
  EventReader reader(view, {{"Last-Event-ID", "2"}});
  // Events come in order of number, so once 3 has arrived, 1 and 2 would already be in the text if
  // they had been sent.
  ASSERT_TRUE(reader.wait_for(event_of(3)));
  EXPECT_EQ(reader.text().find("id: 1\n"), std::string::npos);
  EXPECT_EQ(reader.text().find("id: 2\n"), std::string::npos);
}

TEST(LiveViewLimitsTest, KeepsTheNewestLabelsOnly) {
  LiveViewLimits limits;
  // Five small labels run into the count limit and leave 3, 4 and 5. The byte limit matters only
  // for the sixth label.
  limits.labels_kept = 3;
  limits.bytes_kept = 1000;
  LiveView view("127.0.0.1", "0", limits);
  for (int number = 1; number <= 5; ++number)
    view.publish(number, bytes_of("png"), "{}");
  httplib::Client client = client_of(view);
  EXPECT_EQ(client.Get("/labels/2.png")->status, 404);
  EXPECT_EQ(client.Get("/labels/3.png")->status, 200);
  // One label larger than the whole budget is still served.
  view.publish(6, std::vector<std::uint8_t>(5000, 7), "{}");
  EXPECT_EQ(client.Get("/labels/6.png")->body.size(), 5000u);
  EXPECT_EQ(client.Get("/labels/5.png")->status, 404);
  EventReader reader(view);
  ASSERT_TRUE(reader.wait_for(event_of(6)));
  // The replay on connecting covers only what is still stored, so a label that was pushed out is
  // not announced.
  EXPECT_EQ(reader.text().find("id: 5\n"), std::string::npos);
}

// Clients that never read what they asked for, event streams nobody
// reads and a request that stops halfway: publish() returns all the same
// (a stall would hang this test) and other clients are served.
TEST_F(LiveViewTest, ClientsThatNeverReadDelayNothing) {
  // 8 MiB is meant to exceed what the socket buffers hold, so a client that does not read leaves
  // the server stuck in the middle of sending.
  std::vector<std::uint8_t> large(8 << 20);
  // Keeps bits 24 to 31 of the product, so i = 1 gives 158 and i = 2 gives 60: scattered values
  // instead of one repeated byte.
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = i * 2654435761u >> 24;
  view.publish(1, large, "{}");
  // Held by pointer because a RawClient can be neither copied nor moved. They live to the end of
  // the test, so all 24 connections stay open while the labels are published.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (const char *request :
       {"GET /labels/1.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /labels/1.png HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
    for (int copy = 0; copy < 8; ++copy) {
      stalled.push_back(std::make_unique<RawClient>(view.port()));
      stalled.back()->send_some(request);
    }
  }
  // This reader does read, and it has to receive every later event although eight other event
  // streams stand idle.
  EventReader reader(view);
  // The large ones push label 1 out of the store while it is being sent.
  for (int number = 2; number <= 200; ++number)
    view.publish(number, number <= 20 ? large : bytes_of("png"),
                 "{\"n\": " + std::to_string(number) + "}");
  // Being served the last of 200 labels shows that neither the stalled clients nor the evicted
  // images held the server up.
  ASSERT_TRUE(reader.wait_for(event_of(200)));
  httplib::Result report = client_of(view).Get("/labels/200.json");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->body, "{\"n\": 200}");
}

TEST(LiveViewIdleTest, DropsClientsThatStallButKeepsQuietStreams) {
  LiveViewLimits limits;
  limits.idle_timeout = 1s;
  LiveView view("127.0.0.1", "0", limits);
  view.publish(1, std::vector<std::uint8_t>(8 << 20, 0x55), "{}");
  RawClient half_request(view.port());
  // The blank line that ends the headers is missing, so the server keeps waiting for the rest
  // until the idle time-out.
  half_request.send_some("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  RawClient not_reading(view.port());
  not_reading.send_some(
      "GET /labels/1.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EventReader quiet_stream(view);
  ASSERT_TRUE(quiet_stream.wait_for(event_of(1)));

  // The half request is dropped without a reply. Reading to the end also waits for the server to
  // close, so no fixed sleep is needed here.
  EXPECT_EQ(half_request.read_to_end(), "");
  std::this_thread::sleep_for(3s);  // well past the idle time-out
  // What was already in the socket buffers still arrives after the drop, so the test asks for less
  // than the whole image, not for nothing.
  EXPECT_LT(not_reading.read_to_end().size(), std::size_t(8 << 20))
      << "a client that did not read was served to the end";
  // The stream has been silent for at least 3 s by now, three times the limit, and must still
  // deliver a new label.
  view.publish(2, bytes_of("png"), "{}");
  EXPECT_TRUE(quiet_stream.wait_for(event_of(2)))
      << "an event stream with nothing to say was dropped";
}

// A subscriber that stops reading is dropped once its stream has not
// drained for the drain time; one that reads gets every label.
TEST(LiveViewDrainTest, DropsAStreamThatStopsDraining) {
  constexpr int kBatch = 100, kLabels = 200 * kBatch;
  LiveViewLimits limits;
  limits.stream_drain_timeout = 1s;
  // Every label kept, so that a stream woken late still has all their
  // events to send and cannot skip to the newest one.
  limits.labels_kept = kLabels;
  LiveView view("127.0.0.1", "0", limits);
  view.publish(1, bytes_of("png"), "{}");
  RawClient stopped(view.port(), 4096);
  stopped.send_some("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EventReader reading(view);
  ASSERT_TRUE(reading.wait_for(event_of(1)));
  // Far more text than the buffers hold, in batches that the reader sees
  // through.
  for (int number = 2; number <= kLabels; ++number) {
    view.publish(number, bytes_of("png"), "{}");
    if (number % kBatch == 0) {
      ASSERT_TRUE(reading.wait_for(event_of(number)));
    }
  }
  // Well past the drain time: what it did not take is gone, and the
  // connection ends after what the buffers held.
  std::this_thread::sleep_for(3s);
  std::string received = stopped.read_to_end();
  EXPECT_NE(received.find(event_of(1)), std::string::npos);
  EXPECT_EQ(received.find(event_of(kLabels)), std::string::npos);
}

// Beyond their share of the slots, a new event stream ends the oldest one,
// and a new connection closes the one that has waited longest for its
// request; the others go on.
TEST(LiveViewShareTest, NewcomersPushOutTheOldestOfTheirKind) {
  LiveViewLimits limits;
  limits.event_streams = 2;
  limits.waiting_connections = 2;
  LiveView view("127.0.0.1", "0", limits);
  view.publish(1, bytes_of("png"), "{}");
  std::vector<std::unique_ptr<EventReader>> streams;
  for (int opened = 0; opened < 3; ++opened) {
    streams.push_back(std::make_unique<EventReader>(view));
    ASSERT_TRUE(streams.back()->wait_for(event_of(1)));
  }
  EXPECT_TRUE(streams[0]->wait_for_end());
  view.publish(2, bytes_of("png"), "{}");
  EXPECT_TRUE(streams[1]->wait_for(event_of(2)));
  EXPECT_TRUE(streams[2]->wait_for(event_of(2)));

  RawClient oldest(view.port());
  RawClient older(view.port());
  older.send_some("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // half sent
  RawClient newer(view.port());
  RawClient newest(view.port());
  EXPECT_EQ(oldest.read_to_end(), "");
  EXPECT_EQ(older.read_to_end(), "");
  newest.send_some(
      "GET /labels/2.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Connection: close\r\n\r\n");
  EXPECT_NE(newest.read_to_end().find("200 OK"), std::string::npos);
}

TEST(LiveViewStartTest, SaysWhyItCannotListen) {
  // Stays alive throughout, so its port is taken when the first case tries to listen on it.
  LiveView first("127.0.0.1", "0");
  struct Failing {
    const char *host;
    std::string port;
    const char *reason;
  } cases[] = {
      {"127.0.0.1", std::to_string(first.port()), "Address already in use"},
      {"bad..name", "0", "cannot resolve bad..name"},
  };
  for (const Failing &failing : cases) {
    SCOPED_TRACE(failing.host);
    try {
      LiveView second(failing.host, failing.port);
      // Reached only if the constructor did not throw. A failure to listen has to come out of the
      // constructor, with the system's reason in its text.
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error &error) {
      EXPECT_NE(std::string(error.what()).find(failing.reason),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(LiveViewStopTest, EndsOpenStreamsWhenDestroyed) {
  // Held by pointer so that the view can be destroyed while the reader is still connected.
  auto view = std::make_unique<LiveView>("127.0.0.1", "0");
  view->publish(1, bytes_of("png"), "{}");
  EventReader reader(*view);
  ASSERT_TRUE(reader.wait_for(event_of(1)));
  // The destructor has to end the open stream itself, since this reader would go on listening; a
  // server that waited for its clients to leave would hang here.
  view.reset();
  EXPECT_TRUE(reader.wait_for_end());
}

}  // namespace
