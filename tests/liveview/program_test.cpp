// pelu-emu with --http: the live view serves exactly what the program
// wrote, and browsers that stall never hold up the printer port.
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_process.h"

namespace {

using namespace std::chrono_literals;
using pelu::test::Client;
using pelu::test::EmulatorProcess;

// The port of the line "pelu-emu: live view on http://127.0.0.1:PORT/",
// or 0 when it does not come.
int live_view_port(const EmulatorProcess &emulator) {
  const std::string said = "live view on http://127.0.0.1:";
  for (auto waited = 0ms; waited < 30s; waited += 20ms) {
    std::string text = emulator.standard_error();
    std::size_t at = text.find(said);
    if (at != std::string::npos)
      return std::stoi(text.substr(at + said.size()));
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

std::string label_stream(int number) {
  return "A3,10,10,1,1,0,0E,LABEL " + std::to_string(number) + "\r\nE\r\n";
}

std::string file_bytes(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(LiveViewProgram, ServesWhatItWroteWhileBrowsersStall) {
  EmulatorProcess emulator({"--http", "0"});  // a bare port: loopback
  int http_port = live_view_port(emulator);
  ASSERT_NE(http_port, 0) << emulator.standard_error();
  pelu::test::send_raw(emulator.port(), label_stream(1));
  ASSERT_TRUE(emulator.wait_for_labels(1));

  // Event streams nobody reads, image requests never read, and requests
  // that stop halfway, all held open while labels keep coming.
  std::vector<std::unique_ptr<Client>> stalled;
  for (const char *request :
       {"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /labels/1.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /labels/1.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
    for (int copy = 0; copy < 8; ++copy) {
      stalled.push_back(std::make_unique<Client>(http_port));
      stalled.back()->send(request);
    }
  }
  constexpr int kLabels = 30;
  for (int number = 2; number <= kLabels; ++number)
    pelu::test::send_raw(emulator.port(), label_stream(number));
  ASSERT_TRUE(emulator.wait_for_labels(kLabels));

  httplib::Client browser("127.0.0.1", http_port);
  browser.set_read_timeout(30s);
  httplib::Result report = browser.Get("/labels/30.json");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->body, emulator.report(kLabels));
  httplib::Result image = browser.Get("/labels/30.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->body, file_bytes(emulator.out() / "label-0030.png"));
  std::string events;
  browser.Get("/events", {{"Last-Event-ID", "29"}},
              [&](const char *data, std::size_t length) {
                events.append(data, length);
                return events.find("id: 30\n") == std::string::npos;
              });
  EXPECT_NE(events.find("id: 30\n"), std::string::npos) << events;
  EXPECT_EQ(events.find("id: 29\n"), std::string::npos) << events;
}

// Subscribers that never read (heartbeats would keep them open for ever),
// hundreds of connections that send nothing, more than the view has
// slots, and peers that vanish halfway: a browser still loads the page and
// hears of a new label, at once rather than after the crowd has timed out.
TEST(LiveViewProgram, ServesABrowserPastACrowdThatHoldsEverySlot) {
  EmulatorProcess emulator({"--http", "0"});
  int http_port = live_view_port(emulator);
  ASSERT_NE(http_port, 0) << emulator.standard_error();
  std::vector<std::unique_ptr<Client>> crowd;
  for (int copy = 0; copy < 70; ++copy) {
    crowd.push_back(std::make_unique<Client>(http_port));
    crowd.back()->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  for (int copy = 0; copy < 200; ++copy)
    crowd.push_back(std::make_unique<Client>(http_port));
  // Peers that vanish: mid-request, and just after subscribing.
  for (const char *request :
       {"GET /labels/1.png HTTP/1.1\r\nHo",
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}) {
    for (int copy = 0; copy < 10; ++copy) {
      Client vanishing(http_port);
      vanishing.send(request);
    }
  }

  // Generous next to the moment it takes, far short of the crowd's
  // time-outs.
  constexpr auto kSoon = 10s;
  httplib::Client browser("127.0.0.1", http_port);
  browser.set_connection_timeout(kSoon);
  browser.set_read_timeout(kSoon);
  httplib::Result page = browser.Get("/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  httplib::Client listener("127.0.0.1", http_port);
  listener.set_connection_timeout(kSoon);
  listener.set_read_timeout(kSoon);
  std::promise<void> started, announced;
  std::thread events([&] {
    std::string text;
    bool said_start = false;
    listener.Get("/events", [&](const char *data, std::size_t length) {
      text.append(data, length);
      if (!said_start && text.find("event: start") != std::string::npos) {
        said_start = true;
        started.set_value();
      }
      if (text.find("id: 1\n") == std::string::npos) return true;
      announced.set_value();
      return false;
    });
  });
  bool subscribed =
      started.get_future().wait_for(kSoon) == std::future_status::ready;
  EXPECT_TRUE(subscribed) << "the event stream did not open";
  if (subscribed) {
    pelu::test::send_raw(emulator.port(), label_stream(1));
    EXPECT_EQ(announced.get_future().wait_for(kSoon), std::future_status::ready)
        << "the label was not announced";
  }
  listener.stop();
  events.join();
}

}  // namespace
