/*
 * Turns the command line into an Options value, or into an exit status when the program should not
 * go on. parse_options() has add_options() declare the options, lets CLI11 parse, and maps its
 * exceptions to status 0 or 2. The address options go through small parsers that check the text
 * before they touch the settings, so a rejected value leaves the defaults as they were.
 */
#include "options.h"

#include <charconv>
#include <iostream>
#include <string_view>

#include "caps.h"

#ifndef PELU_VERSION
#error "PELU_VERSION must be defined by the build"
#endif

namespace pelu::emu {

namespace {

// The whole text must be a number from 0 to 65535: "80x" fails on the end check, "-1" on the
// range. `port` may have been changed even then, so it counts only on true.
bool parse_port(std::string_view text, int &port) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc{} && end == text.data() + text.size() &&
         port >= 0 && port <= 65535;
}

// HOST:PORT, with an IPv6 host in brackets.
bool parse_address(std::string_view text, std::string &host,
                   std::string &port) {
  // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:9100"
  // splits into "[::1]" and "9100", and the host is stored as "::1".
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = text.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  int number = 0;
  if (name.empty() || !parse_port(text.substr(colon + 1), number)) return false;
  host = name;
  // Written back from the number, so "09100" is stored as "9100".
  port = std::to_string(number);
  return true;
}

// The live view is for the developer at this machine: a bare port means
// loopback, and only a named address reaches further.
bool parse_http(std::string_view text, Options &options) {
  int number = 0;
  if (parse_port(text, number)) {
    options.http_host = "127.0.0.1";
    options.http_port = std::to_string(number);
    return true;
  }
  return parse_address(text, options.http_host, options.http_port);
}

// Returns the exit status, so that callers can report and return in one expression.
int fail(const std::string &message) {
  std::cerr << "pelu-emu: " << message
            << "\nRun with --help for more information.\n";
  return 2;
}

}  // namespace

// The options are bound by reference, so `options` must outlive the parsing. An address fills two
// fields and therefore needs a function; its ValidationError is a ParseError, which
// parse_options() turns into status 2.
void add_options(CLI::App &app, Options &options) {
  app.add_option_function<std::string>(
         "--listen",
         [&options](const std::string &value) {
           if (!parse_address(value, options.host, options.port))
             throw CLI::ValidationError(
                 "--listen", "bad value " + value + ", HOST:PORT expected");
         },
         "Where to listen (default 127.0.0.1:9100); port 0 picks a free "
         "port; IPv6 as [::1]:PORT")
      ->type_name("HOST:PORT");
  app.add_option_function<std::string>(
         "--http",
         [&options](const std::string &value) {
           if (!parse_http(value, options))
             throw CLI::ValidationError(
                 "--http", "bad value " + value + ", HOST:PORT expected");
         },
         "Serve the live view of the labels in a browser at "
         "http://HOST:PORT/ (off unless given; a bare PORT is 127.0.0.1)")
      ->type_name("HOST:PORT");
  app.add_flag("--once", options.once,
               "Exit after the first connection has ended");
  app.add_option("--out", options.out,
                 "Directory for label-NNNN.png and .json, created if missing "
                 "(default .)")
      ->type_name("DIR")
      ->check([](const std::string &value) {
        // To CLI11 an empty string from a check means the value is accepted; other text is the
        // error message.
        return value.empty() ? std::string("empty directory name")
                             : std::string();
      });
  app.add_option("--dpi", options.config.dpi,
                 "Resolution, 50 to 1200 (default 203)")
      ->type_name("N")
      ->check(CLI::Range(50, kMaxDpi));
  // The bounds are doubles, so a width such as 57.5 passes; the whole-number bounds of the length
  // refuse a fraction.
  app.add_option("--width-mm", options.config.width_mm,
                 "Label width (default 104)")
      ->type_name("MM")
      ->check(CLI::Range(1.0, 1200.0));
  app.add_option("--length-mm", options.config.length_mm,
                 "Label length until a ^Q line sets it (default 76)")
      ->type_name("MM")
      ->check(CLI::Range(1, 1200));
  app.add_option("--port-file", options.port_file,
                 "Write the bound port number to PATH once listening")
      ->type_name("PATH")
      ->check([](const std::string &value) {
        return value.empty() ? std::string("empty path") : std::string();
      });
  app.add_option("--idle-timeout", options.idle_timeout,
                 "Close a connection that sends nothing for SECONDS, "
                 "rendering what it drew (default 60; 0: never)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0, 86400));
}

CommandLine parse_options(int argc, char **argv) {
  Options options;
  CLI::App app(
      "A label printer on TCP: renders every label it receives to "
      "a PNG file with a JSON report beside it.",
      "pelu-emu");
  app.set_version_flag("--version", "pelu-emu " PELU_VERSION);
  // Arguments CLI11 does not know are collected, so that the message can
  // call an unknown option what it is.
  app.allow_extras();
  add_options(app, options);
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one or they would end with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::cout << app.help();
    return {std::nullopt, 0};
  } catch (const CLI::CallForVersion &) {
    std::cout << "pelu-emu " PELU_VERSION "\n";
    return {std::nullopt, 0};
  } catch (const CLI::ParseError &error) {
    return {std::nullopt, fail(error.what())};
  }
  // Only the first leftover is reported, since both branches return.
  for (const std::string &extra : app.remaining()) {
    if (extra.starts_with("-"))
      return {std::nullopt, fail("unknown option " + extra)};
    return {std::nullopt, fail("unexpected argument " + extra)};
  }
  // Returns a copy; the callbacks in `app` still refer to the local `options`, and both end here.
  return {options, 0};
}

}  // namespace pelu::emu
