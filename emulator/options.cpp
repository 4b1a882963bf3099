#include "options.h"

#include <charconv>
#include <string_view>

#include "caps.h"

namespace pelu::emu {

const char kUsage[] =
    "usage: pelu-emu [--listen HOST:PORT] [--once] [--out DIR] [--dpi N]\n"
    "                [--width-mm MM] [--length-mm MM] [--port-file PATH]\n"
    "  --listen HOST:PORT  where to listen (default 127.0.0.1:9100; port 0\n"
    "                      picks a free port; IPv6 as [::1]:PORT)\n"
    "  --once              exit after the first connection has ended\n"
    "  --out DIR           directory for label-NNNN.png/.json (default .)\n"
    "  --dpi N             resolution, 50 to 1200 (default 203)\n"
    "  --width-mm MM       label width (default 104)\n"
    "  --length-mm MM      label length until a ^Q line sets it (default 76)\n"
    "  --port-file PATH    write the bound port number to PATH once "
    "listening\n";

namespace {

template <typename Number>
bool parse_number(std::string_view text, Number low, Number high,
                  Number &value) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() &&
         value >= low && value <= high;
}

bool parse_listen(std::string_view text, Options &options) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  int port = 0;
  if (host.empty() || !parse_number(text.substr(colon + 1), 0, 65535, port))
    return false;
  options.host = host;
  options.port = std::to_string(port);
  return true;
}

}  // namespace

std::optional<Options> parse_options(int argc, char **argv, bool &help,
                                     std::string &error) {
  Options options;
  help = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      help = true;
      return options;
    }
    if (option == "--once") {
      options.once = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + std::string(option);
      return std::nullopt;
    }
    std::string_view value = argv[++i];
    bool ok = true;
    if (option == "--listen") {
      ok = parse_listen(value, options);
    } else if (option == "--out") {
      options.out = value;
      ok = !value.empty();
    } else if (option == "--port-file") {
      options.port_file = value;
      ok = !value.empty();
    } else if (option == "--dpi") {
      ok = parse_number(value, 50, kMaxDpi, options.config.dpi);
    } else if (option == "--width-mm") {
      ok = parse_number(value, 1.0, 1200.0, options.config.width_mm);
    } else if (option == "--length-mm") {
      ok = parse_number(value, 1, 1200, options.config.length_mm);
    } else {
      error = "unknown option " + std::string(option);
      return std::nullopt;
    }
    if (!ok) {
      error =
          "bad value for " + std::string(option) + ": " + std::string(value);
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace pelu::emu
