#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <type_traits>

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

// A value in a message: a short prefix, bytes that are not printable ASCII
// escaped, so that no argument can flood or steer the terminal.
std::string escaped(std::string_view value) {
  constexpr std::size_t kShown = 40;
  std::string text;
  for (unsigned char c : value.substr(0, kShown)) {
    if (c >= 0x20 && c < 0x7f) {
      text += char(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  if (value.size() > kShown) text += "...";
  return text;
}

// The same, quoted.
std::string shown(std::string_view value) {
  return "'" + escaped(value) + "'";
}

// Numbers are read whole and in decimal: "nan", "inf", "0x10", " 5" and
// "5mm" are refused rather than read in part or as a value no label has.
template <typename Number>
bool parse_number(std::string_view text, Number &value) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() &&
         std::isfinite(double(value));
}

// The shortest decimal that reads back as `number`: 1200, not 1200.000000.
template <typename Number>
std::string decimal(Number number) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, number);
  return error == std::errc{} ? std::string(text, end) : std::string();
}

// An option taking a number from min to max; any other value is refused
// with a message that says what is expected.
template <typename Number>
void add_number(CLI::App &app, const std::string &name, Number &target,
                Number min, Number max, const std::string &description,
                const std::string &type_name) {
  std::string expected =
      std::string(std::is_integral_v<Number> ? "a whole number" : "a number") +
      " from " + decimal(min) + " to " + decimal(max) + " expected";
  app.add_option_function<std::string>(
         name,
         [&target, name, min, max, expected](const std::string &value) {
           Number number{};
           if (!parse_number(value, number) || number < min || number > max)
             throw CLI::ValidationError(
                 name, "bad value " + shown(value) + ", " + expected);
           target = number;
         },
         description)
      ->type_name(type_name);
}

// Returns the exit status, so that callers can report and return in one expression.
int fail(const std::string &message) {
  std::cerr << "pelu-emu: " << message
            << "\nRun with --help for more information.\n";
  return 2;
}

}  // namespace

void add_options(CLI::App &app, Options &options) {
  app.add_option_function<std::string>(
         "--listen",
         [&options](const std::string &value) {
           if (!parse_address(value, options.host, options.port))
             throw CLI::ValidationError(
                 "--listen",
                 "bad value " + shown(value) + ", HOST:PORT expected");
         },
         "Where to listen (default 127.0.0.1:9100); port 0 picks a free "
         "port; IPv6 as [::1]:PORT")
      ->type_name("HOST:PORT");
  app.add_option_function<std::string>(
         "--http",
         [&options](const std::string &value) {
           if (!parse_http(value, options))
             throw CLI::ValidationError("--http", "bad value " + shown(value) +
                                                      ", HOST:PORT expected");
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
        return value.empty() ? std::string("empty directory name")
                             : std::string();
      });
  add_number(app, "--dpi", options.config.dpi, 50, kMaxDpi,
             "Resolution, 50 to 1200 (default 203)", "N");
  add_number(app, "--width-mm", options.config.width_mm, 1.0, 1200.0,
             "Label width, 1 to 1200 (default 104)", "MM");
  add_number(app, "--length-mm", options.config.length_mm, 1, 1200,
             "Label length, 1 to 1200, until a ^Q line sets it (default 76)",
             "MM");
  app.add_option("--port-file", options.port_file,
                 "Write the bound port number to PATH once listening")
      ->type_name("PATH")
      ->check([](const std::string &value) {
        return value.empty() ? std::string("empty path") : std::string();
      });
  add_number(app, "--idle-timeout", options.idle_timeout, 0, 86400,
             "Close a connection that sends nothing for SECONDS, rendering "
             "what it drew (default 60; 0: never)",
             "SECONDS");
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
  for (const std::string &extra : app.remaining()) {
    if (extra.starts_with("-"))
      return {std::nullopt, fail("unknown option " + escaped(extra))};
    return {std::nullopt, fail("unexpected argument " + escaped(extra))};
  }
  return {options, 0};
}

}  // namespace pelu::emu
