// pelu-emu: a label printer on TCP that renders every label it receives to
// a PNG file, with a JSON report beside it.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "label_output.h"
#include "live_view.h"
#include "options.h"
#include "printer.h"
#include "server.h"
#include "stop_signals.h"

namespace {

std::unique_ptr<pelu::emu::LiveView> start_live_view(const std::string &host,
                                                     const std::string &port) {
  auto view = std::make_unique<pelu::emu::LiveView>(host, port);
  // parse_address strips the brackets, so "[::1]:8080" arrives as host "::1"; a colon left in the
  // host means the URL needs them back.
  bool ipv6 = host.find(':') != std::string::npos;
  std::cerr << "pelu-emu: live view on http://" << (ipv6 ? "[" : "") << host
            << (ipv6 ? "]" : "") << ":" << view->port() << "/" << std::endl;
  return view;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace pelu::emu;
  StopSignals stop;  // first, before any thread
  CommandLine command_line = parse_options(argc, argv);
  // Empty options mean the run ends here, before anything is created: status 0 after --help or
  // --version, 2 after a bad argument.
  if (!command_line.options) return command_line.exit_status;
  const Options &options = *command_line.options;
  std::error_code made;
  // A directory that already exists leaves `made` clear, so restarting into it is no error.
  std::filesystem::create_directories(options.out, made);
  if (made) {
    std::cerr << "pelu-emu: cannot create " << options.out << ": "
              << made.message() << '\n';
    return 1;
  }
  // Standard output may be a pipe whose reader went away.
  std::signal(SIGPIPE, SIG_IGN);
  // Built only once the directory exists, since its constructor looks there for the highest label
  // number.
  LabelOutput output(options.out);
  if (output.first_number() > 1)
    std::cerr << "pelu-emu: " << options.out << " holds labels up to "
              << output.first_number() - 1 << ", numbering from "
              << output.first_number() << '\n';
  // Declared out here because the observer keeps a reference to it and runs whenever a label
  // finishes during serve().
  std::unique_ptr<LiveView> live_view;
  if (!options.http_host.empty()) {
    try {
      live_view = start_live_view(options.http_host, options.http_port);
    } catch (const std::runtime_error &error) {
      std::cerr << "pelu-emu: live view: " << error.what() << '\n';
      return 1;
    }
    output.add_observer([&live_view](const RenderedLabel &label) {
      // Observers also hear of labels whose files failed; one without image bytes is not
      // published.
      if (!label.png.empty())
        live_view->publish(label.number, label.png, label.json);
    });
  }
  if (output.renderer().font().path().empty())
    std::cerr << "pelu-emu: warning: no monospaced TrueType font found, text "
                 "will not be drawn\n";
  // Declared after `output`, which its label handler holds by reference, so it is destroyed first.
  Printer printer(
      options.config, [&](Label &label) { output.take(label); },
      [](const std::string &warning) {
        std::cerr << "pelu-emu: warning: " << warning << '\n';
      });
  return serve(options, printer, stop);
}
