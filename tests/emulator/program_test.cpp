// The pelu-emu program over TCP: files, stdout lines, options, faults,
// connections one after another, idle and crowding clients, stopping.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "emulator_process.h"

namespace {

using namespace std::chrono_literals;
using pelu::test::Client;
using pelu::test::EmulatorProcess;
using pelu::test::send_raw;

// Serves connections until stopped; no --once.
std::vector<std::string> kServing = {};

// at() and get() throw when the key is missing or holds something other than strings, so a
// malformed report fails the test instead of passing as one without warnings.
std::vector<std::string> warnings_of(const nlohmann::json &report) {
  return report.at("warnings").get<std::vector<std::string>>();
}

bool has_warning(const nlohmann::json &report, const std::string &part) {
  auto warnings = warnings_of(report);
  return std::any_of(warnings.begin(), warnings.end(), [&](const auto &w) {
    return w.find(part) != std::string::npos;
  });
}

// Counts the lines that begin with `start`; a match further along a line does not count, and a
// last line without a newline does.
int count_lines_starting(const std::string &text, const std::string &start) {
  int count = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // Without this, npos + 1 would wrap to 0 and the loop would start over for ever.
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) ++count;
    at = end + 1;
  }
  return count;
}

TEST(Program, WritesPngAndJsonAndNamesThePngOnStdout) {
  EmulatorProcess emulator;
  send_raw(emulator.port(), "^Q30,3\r^H8\r^S2\rLo,10,10,50,20\r\nE\r\n");
  // The program ends after its one connection, so waiting for the exit first means that output and
  // files are complete when they are read.
  ASSERT_EQ(emulator.wait_exit(), 0) << emulator.standard_error();
  EXPECT_EQ(emulator.standard_output(),
            (emulator.out() / "label-0001.png").string() + "\n");
  auto image = emulator.label(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 831);   // 104 mm at 203 dpi
  // Dots are rounded to the nearest: 104 mm gives 831.2 and 30 mm gives 239.8.
  EXPECT_EQ(image->height, 240);  // 30 mm from the ^Q line
  EXPECT_TRUE(image->black(10, 10));
  // The second corner of a rectangle lies outside it: x runs from 10 to 49 and y from 10 to 19,
  // which is the 40 x 10 box in the report.
  EXPECT_FALSE(image->black(50, 20));
  nlohmann::json report = emulator.report_json(1);
  EXPECT_EQ(report["image"], "label-0001.png");
  EXPECT_EQ(report["dpi"], 203);
  EXPECT_EQ(report["width_dots"], 831);
  EXPECT_EQ(report["height_dots"], 240);
  // Parsed values are compared, so the order of keys and the spacing in the file don't matter. The
  // ^ settings stay strings as they were sent, while the length is a number.
  EXPECT_EQ(report["settings"],
            nlohmann::json::parse(
                R"({"length_mm": 30, "Q": "30,3", "H": "8", "S": "2"})"));
  EXPECT_EQ(report["elements"],
            nlohmann::json::parse(R"([{"type": "rectangle", "x0": 10,
                "y0": 10, "x1": 50, "y1": 20, "box": {"x": 10, "y": 10,
                "width": 40, "height": 10}}])"));
  EXPECT_EQ(report["warnings"], nlohmann::json::array());
  EXPECT_EQ(report["warnings_dropped"], 0);
}

TEST(Program, RandomBytesLeaveItAliveWithWarnings) {
  EmulatorProcess emulator(kServing);
  std::mt19937 random(7);
  std::string noise(1 << 16, '\0');
  for (char &byte : noise) byte = char(random());
  send_raw(emulator.port(), noise);
  send_raw(emulator.port(), "Lo,0,0,8,8\r\n??\r\nE\r\n");
  // The last label is the second connection's, whatever the noise held.
  auto last_report = [&] { return emulator.report(emulator.labels_named()); };
  // The noise may produce any number of labels, so there is no count to wait for. This polls the
  // newest report instead, every 10 ms for up to about 20 s.
  for (int waited = 0;
       waited < 2000 &&
       last_report().find("unknown line skipped: ??") == std::string::npos;
       ++waited)
    usleep(10000);
  // The loop also ends on time-out, so the text has to be checked again here.
  EXPECT_NE(last_report().find("unknown line skipped: ??"), std::string::npos);
  EXPECT_TRUE(emulator.running());
  EXPECT_NE(emulator.standard_error().find("pelu-emu: warning: "),
            std::string::npos);
}

struct ProgramRun {
  // Stays -1 when the pipe can't be opened or the command did not exit normally.
  int status = -1;
  std::string output;  // standard output and error together
};

// The arguments go through a shell, so quotes and $(...) in them are interpreted before the
// program sees them. A run that lasts 20 s is ended by timeout, whose status 124 matches none of
// the statuses expected here.
ProgramRun run_program(const std::string &arguments) {
  // Bounded, so that a value taken by mistake fails the test, not hangs it.
  std::string command =
      "timeout 20 " + std::string(PELU_EMU_PATH) + " " + arguments + " 2>&1";
  ProgramRun run;
  // The deleter closes the pipe if appending to the output throws.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"),
                                              pclose);
  if (!pipe) return run;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    run.output.append(buffer, n);
  // release() gives up ownership first, so the pipe is closed once and its status can be read
  // here.
  int status = pclose(pipe.release());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct OptionCase {
  const char *arguments;
  int status;
  // Looked for anywhere in the combined output, so a bare option name is enough for a row.
  const char *said;
};

TEST(Program, OptionsAreCheckedAndNamedInTheMessage) {
  // The two printf rows pass control characters: the message has to show them as \x1b and \x07
  // rather than send them to the terminal, and a value of over 100 characters has to be cut short
  // with dots.
  const OptionCase cases[] = {
      {"--bogus", 2, "pelu-emu: unknown option --bogus"},
      {"--bogus 3", 2, "pelu-emu: unknown option --bogus"},
      {"stray", 2, "pelu-emu: unexpected argument stray"},
      {"\"$(printf 'x\\033[2Jy')\"", 2, "unexpected argument x\\x1b[2Jy\n"},
      {"--dpi \"$(printf '2\\a%0100d' 0)\"", 2,
       "bad value '2\\x0700000000000000000000000000000000000000...', a whole"},
      {"--dpi=0", 2, "--dpi"},
      {"--dpi 1201", 2, "--dpi"},
      {"--listen nowhere", 2, "HOST:PORT expected"},
      {"--listen 127.0.0.1:70000", 2, "--listen"},
      {"--idle-timeout -1", 2, "--idle-timeout"},
      {"--idle-timeout soon", 2, "--idle-timeout"},
      {"--out", 2, "--out"},
      {"--version", 0, "pelu-emu " PELU_VERSION "\n"},
      {"--help", 0, "--idle-timeout SECONDS"},
  };
  for (const OptionCase &test : cases) {
    ProgramRun run = run_program(test.arguments);
    EXPECT_EQ(run.status, test.status) << test.arguments << ": " << run.output;
    EXPECT_NE(run.output.find(test.said), std::string::npos)
        << test.arguments << ": " << run.output;
  }
}

// Every option that takes a number refuses what is no number of its range,
// with exit status 2 and the option named, before it listens anywhere.
TEST(Program, NumbersOutsideTheirRangeAreRefused) {
  // The inner single quotes are for the shell: the program receives a 5 with a leading space, and
  // an empty argument. Exponents and decimals count as bad for the whole-number options, so 1e2
  // and 203.0 are refused although their values would be in range.
  const struct {
    const char *option;
    std::vector<const char *> values;
  } cases[] = {
      {"--width-mm",
       {"nan", "NaN", "inf", "-inf", "-1", "0", "0.99", "1200.01", "1e9999",
        "1e-300", "0x10", "' 5'", "5mm", "''", "1e400"}},
      {"--length-mm",
       {"nan", "inf", "0", "-3", "1201", "1.5", "1e2", "99999999999999999999"}},
      {"--dpi",
       {"nan", "inf", "49", "1201", "203.0", "-203", "99999999999999999999"}},
      {"--idle-timeout", {"nan", "inf", "-1", "86401", "1.5", "1e9"}},
  };
  for (const auto &test : cases) {
    for (const char *value : test.values) {
      // Port 0 and --once make the rest of the command line valid, so the value under test is the
      // one thing left to refuse. If it were taken, the program would go on to wait for a client.
      std::string arguments = std::string("--listen 127.0.0.1:0 --once ") +
                              test.option + " " + value;
      ProgramRun run = run_program(arguments);
      EXPECT_EQ(run.status, 2) << arguments << ": " << run.output;
      EXPECT_NE(run.output.find(std::string("pelu-emu: ") + test.option +
                                ": bad value"),
                std::string::npos)
          << arguments << ": " << run.output;
      EXPECT_EQ(run.output.find("listening"), std::string::npos) << arguments;
    }
  }
  // The host stays valid and the port alone is wrong, in the same way for both options that take
  // an address.
  for (const char *address :
       {"127.0.0.1:nan", "127.0.0.1:-1", "127.0.0.1:65536", "127.0.0.1:1e3",
        "127.0.0.1:99999999999999999999"}) {
    for (const char *option : {"--listen", "--http"}) {
      ProgramRun run = run_program(std::string(option) + " " + address);
      EXPECT_EQ(run.status, 2) << option << " " << address << run.output;
      EXPECT_NE(run.output.find("HOST:PORT expected"), std::string::npos)
          << option << " " << address << ": " << run.output;
    }
  }
}

// Decimals and exponents within the range are taken: 5.08e1 mm at 100 dpi is
// 200 dots.
TEST(Program, NumbersWithinTheirRangeAreTaken) {
  // Passing arguments replaces the default list, so --once has to be repeated here or wait_exit
  // would run into its time-out.
  EmulatorProcess emulator(
      {"--once", "--dpi", "100", "--width-mm", "5.08e1", "--length-mm", "10"});
  send_raw(emulator.port(), "Lo,0,0,8,8\r\nE\r\n");
  ASSERT_EQ(emulator.wait_exit(), 0) << emulator.standard_error();
  auto image = emulator.label(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 200);
}

// A restart on a folder that holds labels numbers on after the highest
// one there; the earlier run's files stay as they were.
TEST(Program, RestartKeepsTheLabelsOfTheRunBefore) {
  EmulatorProcess first;
  send_raw(first.port(), "Lo,0,0,8,8\r\nE\r\n");
  ASSERT_EQ(first.wait_exit(), 0) << first.standard_error();
  std::string first_report = first.report(1);
  auto first_image = first.label(1);
  ASSERT_TRUE(first_image);
  std::string second_report;
  {
    // Writes into the folder of `first`, which is declared in the outer scope and so outlives this
    // program.
    EmulatorProcess second({"--once"}, first.out());
    send_raw(second.port(), "Lo,0,0,16,16\r\nE\r\nLo,0,0,4,4\r\nE\r\n");
    ASSERT_EQ(second.wait_exit(), 0) << second.standard_error();
    EXPECT_EQ(second.standard_output(),
              (first.out() / "label-0002.png").string() + "\n" +
                  (first.out() / "label-0003.png").string() + "\n");
    EXPECT_NE(second.standard_error().find("labels up to 1, numbering from 2"),
              std::string::npos)
        << second.standard_error();
  }
  // `first` has exited, but its accessors read from the shared folder, so they show whether label
  // 1 was overwritten and also find the labels of the later runs.
  EXPECT_EQ(first.report(1), first_report);
  EXPECT_EQ(first.label(1)->grey, first_image->grey);
  EXPECT_EQ(first.report_json(2)["image"], "label-0002.png");
  // The third label's square covers 0 to 3 both ways, so this is its last black dot.
  EXPECT_TRUE(first.label(3)->black(3, 3));

  // A report without its image counts too; other names do not.
  for (const char *name : {"label-0041.json", "label-0099.txt", "label-12a.png",
                           "labels-0500.png", "x-0600.png"})
    std::ofstream(first.out() / name) << "{}";
  // The highest number that counts is 41, from the lone report, so the next label is 42. The
  // others fail on their suffix, their number or their prefix; counting any of the three with a
  // whole number would give 100, 501 or 601.
  EmulatorProcess third({"--once"}, first.out());
  send_raw(third.port(), "E\r\n");
  ASSERT_EQ(third.wait_exit(), 0) << third.standard_error();
  EXPECT_EQ(third.standard_output(),
            (first.out() / "label-0042.png").string() + "\n");
}

TEST(Program, HelpNamesEveryOption) {
  ProgramRun run = run_program("--help");
  for (const char *option :
       {"--listen", "--once", "--out", "--dpi", "--width-mm", "--length-mm",
        "--port-file", "--idle-timeout", "--version", "--help"})
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
}

// A status query the stream ends with, without a line end, is answered to
// that connection; when it has gone the answer is dropped, never sent to
// the next client.
TEST(Program, StatusReplyGoesToTheConnectionThatAsked) {
  EmulatorProcess emulator(kServing);
  {
    Client asking(emulator.port());
    asking.send("~S");
    // Closing just the sending side ends the stream, which completes the query, and leaves the
    // connection open for the answer.
    asking.shut_write();
    std::string reply = asking.read_to_end();
    EXPECT_EQ(count_lines_starting(reply, "READY,"), 1) << reply;
  }
  {
    // Leaving the block closes this client without reading. Its rectangle has no E, but the end of
    // the stream renders it, and that is the one label counted below.
    Client gone(emulator.port());
    gone.send("Lo,0,0,8,8\r\n~S");
  }
  Client next(emulator.port());
  next.send("~S\r\n");
  next.shut_write();
  std::string reply = next.read_to_end();
  // The counts carry over from one connection to the next: the two warnings come from the two
  // clients that ended on ~S. Comparing the whole reply also shows that no earlier answer was put
  // in front of it.
  EXPECT_EQ(reply, "READY,1,0,2\r\n");  // one label, two lines without end
}

TEST(Program, IdleClientIsClosedWithAWarningAndItsLabelRendered) {
  // No --once here, since two connections have to be served.
  EmulatorProcess emulator({"--idle-timeout", "1"});
  Client idle(emulator.port());
  idle.send("Lo,0,0,8,8\r\n");
  // Queued behind the idle client until the time-out frees the printer.
  Client later(emulator.port());
  later.send("Lo,20,20,28,28\r\nE\r\n");
  // Closed before its turn; what it sent waits in the kernel until the emulator accepts the
  // connection.
  later.close();
  // The idle client asked nothing, so it reads nothing, and the call returns once the time-out has
  // closed the connection.
  EXPECT_EQ(idle.read_to_end(), "");  // closed by the emulator
  ASSERT_TRUE(emulator.wait_for_labels(2)) << emulator.standard_error();
  // The x1 values tell the two labels apart: 8 belongs to the idle client, 28 to the one queued
  // behind it.
  nlohmann::json first = emulator.report_json(1);
  EXPECT_EQ(first["elements"][0]["x1"], 8);
  EXPECT_TRUE(has_warning(first, "connection idle for 1 s, closed")) << first;
  EXPECT_EQ(emulator.report_json(2)["elements"][0]["x1"], 28);
  EXPECT_NE(emulator.standard_error().find(
                "pelu-emu: warning: connection idle for 1 s, closed"),
            std::string::npos);
}

// Every client connecting at once waits in the listen queue for its turn;
// none is dropped, none served twice.
TEST(Program, FiveHundredClientsAtOnceGiveFiveHundredLabels) {
  constexpr int kClients = 500;
  EmulatorProcess emulator(kServing);
  // All 500 connect before the first one sends, so they really wait at the same time.
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(std::make_unique<Client>(emulator.port()));
  // Sending works before the emulator has accepted a connection, because the kernel completes the
  // handshake and buffers the bytes. The number in the text identifies the client later.
  for (int i = 0; i < kClients; ++i)
    clients[std::size_t(i)]->send("A3,10,10,1,1,0,0,CLIENT " +
                                  std::to_string(i) + "\r\nE\r\n");
  // Closes every connection. The emulator serves one client at a time, so an open one would hold
  // up those behind it.
  clients.clear();
  ASSERT_TRUE(emulator.wait_for_labels(kClients, 300s))
      << emulator.labels_named() << " labels";
  // Labels are matched by their text, not their number, so the order in which clients were served
  // doesn't matter. A lost client shows as a count of 0 and one served twice as 2.
  std::map<std::string, int> seen;
  for (int label = 1; label <= kClients; ++label)
    ++seen[emulator.report_json(label)["elements"][0]["text"]];
  EXPECT_EQ(seen.size(), std::size_t(kClients));
  for (int i = 0; i < kClients; ++i)
    EXPECT_EQ(seen["CLIENT " + std::to_string(i)], 1) << i;
  // Rules out a label beyond the expected ones.
  EXPECT_FALSE(emulator.label(kClients + 1));
}

struct StopCase {
  const char *name;
  int signal;
  std::string rest;  // sent after the signal
  // The rectangle sent before the signal counts, so 2 means that the text from `rest` arrived as
  // well and 1 that the rectangle stands alone.
  int elements;      // drawn on the label at exit
};

TEST(Program, StopSignalFinishesTheLabelBeingWrittenAndExitsZero) {
  const StopCase cases[] = {
      {"rest arrives", SIGTERM, "A3,10,40,1,1,0,0,END\r\nE\r\n", 2},
      {"sender goes quiet", SIGINT, "", 1},
  };
  for (const StopCase &test : cases) {
    EmulatorProcess emulator(kServing);
    Client sender(emulator.port());
    sender.send("Lo,0,0,8,8\r\n~S\r\n");
    // The answer shows the line before it has been read.
    char reply[64];
    // Waiting for the answer puts the signal in the middle of a label. Without it the signal could
    // come before the rectangle was read, and there would be nothing to finish.
    ASSERT_GT(recv(sender.fd(), reply, sizeof reply, 0), 0) << test.name;
    emulator.signal(test.signal);
    // Empty for the quiet sender, whose connection stays open, so the program has to finish and
    // exit without waiting for the client to close.
    sender.send(test.rest);
    EXPECT_EQ(emulator.wait_exit(), 0) << test.name;
    EXPECT_EQ(emulator.labels_named(), 1) << test.name;
    EXPECT_EQ(emulator.report_json(1)["elements"].size(),
              std::size_t(test.elements))
        << test.name;
  }
}

TEST(Program, StopSignalBetweenConnectionsExitsZero) {
  for (int number : {SIGTERM, SIGINT}) {
    EmulatorProcess emulator(kServing);
    send_raw(emulator.port(), "Lo,0,0,8,8\r\nE\r\n");
    // Waits until the label has been named, so that the signal does not arrive while it is still
    // being drawn.
    ASSERT_TRUE(emulator.wait_for_labels(1));
    emulator.signal(number);
    EXPECT_EQ(emulator.wait_exit(), 0) << number;
  }
}

// Label files appear under their own names only by a rename, so a reader
// that lists the directory never sees one half-written.
TEST(Program, LabelFilesAppearWholeByRename) {
  EmulatorProcess emulator(kServing);
  // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting for
  // more events.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // A watch can only be set on a directory that exists, and it has to be in place before the first
  // label is sent.
  std::filesystem::create_directories(emulator.out());
  // Creating, changing or closing a file under its final name would be reported as well, so a
  // direct write could not pass for a rename.
  ASSERT_GE(
      inotify_add_watch(watch, emulator.out().c_str(),
                        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO),
      0);
  constexpr int kLabels = 5;
  for (int i = 0; i < kLabels; ++i)
    send_raw(emulator.port(), "Lo,0,0,800,800\r\nE\r\n");
  // The events are read after all labels have been named, which relies on both files of a label
  // being in place by then.
  ASSERT_TRUE(emulator.wait_for_labels(kLabels));
  std::map<std::string, std::vector<std::uint32_t>> events;
  // The buffer is read as inotify_event records, so it needs their alignment.
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
    for (char *at = buffer; at < buffer + n;) {
      auto *event = reinterpret_cast<inotify_event *>(at);
      if (event->len > 0) events[event->name].push_back(event->mask);
      // Records vary in size: len counts the name with its padding, and is 0 when the event
      // carries no name.
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  for (int label = 1; label <= kLabels; ++label)
    for (const char *suffix : {".png", ".json"}) {
      char name[32];
      std::snprintf(name, sizeof name, "label-%04d%s", label, suffix);
      // One move has to be the whole history of the name. A file that never appeared gets an empty
      // list from the map and fails too.
      EXPECT_EQ(events[name], std::vector<std::uint32_t>{IN_MOVED_TO}) << name;
    }
}

}  // namespace
