// pelu: print labels from the shell through libpelu.
#include <cmath>
#include <csignal>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "design.h"
#include "destination.h"
#include "failure.h"
#include "listings.h"
#include "own_streams.h"
#include "pelu.h"
#include "pelu_label.h"
#include "quote.h"

namespace {

using namespace pelu::cli;

// Shared by the --to option of print, send and status, so the three describe the same
// destinations.
constexpr char kToHelp[] =
    "Printer: tcp://HOST[:PORT] (port 9100), usb, usb://VID:PID, file:PATH, "
    "- for standard output, or a print server's ipp://HOST[:PORT]/PATH, "
    "ipps://... or cups:QUEUE (one job, followed until it printed); default "
    "$PELU_PRINTER, else tcp://127.0.0.1:9100";

// A printer that stops reading (paused, out of labels) must not hang a
// script for ever; half a minute without progress is far beyond a busy one.
constexpr char kDefaultTimeout[] = "30";
// In milliseconds this is 86,400,000, well under the int limit of 2,147,483,647, so the cast in
// milliseconds_of cannot overflow.
constexpr double kLongestTimeoutSeconds = 86400;

// --timeout in milliseconds; nothing when it is no number of seconds from 0
// to a day.
std::optional<int> milliseconds_of(const std::string &seconds) {
  // stod stops at the first character it can't use and leaves the count of those consumed in used.
  // "30s" gives 30 with used 2 against a length of 3, and is refused below rather than read as 30.
  std::size_t used = 0;
  double value = 0;
  try {
    // Throws for text with no number at the front, the empty string included, and for one outside
    // double's range; both come back as nothing.
    value = std::stod(seconds, &used);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  // stod also reads "inf" and "nan". NaN compares false with both bounds, so it needs the isfinite
  // test to be caught.
  if (used != seconds.size() || !std::isfinite(value) || value < 0 ||
      value > kLongestTimeoutSeconds)
    return std::nullopt;
  // Exactly 0 is the wish to wait without limit, so it is returned before the minimum of 1 below.
  // For 0.0001 the product is 0.1, lround gives 0 and max lifts it to 1; 2.5 gives 2500.
  if (value == 0) return 0;
  // A positive time-out never rounds down to "for ever".
  return std::max(1, static_cast<int>(std::lround(value * 1000)));
}

// The engine's symbologies, for the help.
std::string symbology_names() {
  // Indexes run from 0 until the engine returns null, so a symbology added there shows up in the
  // help with no change here. Builds text such as "A, B", with no separator before the first.
  std::string names;
  for (std::size_t i = 0; pelu_label_symbology_name(i) != nullptr; ++i) {
    if (!names.empty()) names += ", ";
    names += pelu_label_symbology_name(i);
  }
  return names;
}

// Registers what print and preview have in common, once for each with its own LabelOptions. CLI11
// keeps references to the fields and fills them during parse, so options must stay alive and in
// place until then.
void add_label_options(CLI::App &command, LabelOptions &options) {
  command.add_option("label", options.file,
                     "Label file (JSON); - reads it from standard input");
  command
      .add_option("--set", options.set,
                  "Fill the field {{NAME}} with VALUE (repeatable)")
      ->type_name("NAME=VALUE");
  QuickForms &quick = options.quick;
  auto *forms = "Quick forms (no label file)";
  command.add_option("--text", quick.texts, "Text line, UTF-8 (repeatable)")
      ->group(forms);
  command
      .add_option("--font", quick.font,
                  "TrueType font: a path or a fontconfig name such as "
                  "\"DejaVu Sans:bold\"")
      ->group(forms)
      ->capture_default_str();
  command.add_option("--size", quick.size_pt, "Text size in points")
      ->group(forms)
      ->check(CLI::Range(2.0, 500.0))
      ->capture_default_str();
  command.add_option("--barcode", quick.barcode, "Barcode data")->group(forms);
  command.add_option("--symbology", quick.symbology, symbology_names())
      ->group(forms)
      ->capture_default_str();
  command.add_option("--qr", quick.qr, "QR code data")->group(forms);
  auto *image =
      command.add_option("--image", quick.image, "PNG image")->group(forms);
  // needs(image) makes this a parse error without --image, as for --dither and --invert, so a
  // setting with no image to act on is not passed over in silence. The range includes both ends, 1
  // and 8000.
  command
      .add_option("--image-width", quick.image_width,
                  "Image width in dots (default: its own, fitted to the "
                  "label)")
      ->group(forms)
      ->check(CLI::Range(1, 8000))
      ->needs(image);
  command.add_option("--dither", quick.dither, "threshold or floyd-steinberg")
      ->group(forms)
      ->check(CLI::IsMember({"threshold", "floyd-steinberg"}))
      ->capture_default_str()
      ->needs(image);
  command.add_flag("--invert", quick.invert, "Print the image inverted")
      ->group(forms)
      ->needs(image);
  command.add_option("--width-mm", quick.width_mm, "Label width in mm")
      ->group(forms)
      ->check(CLI::Range(5.0, 1000.0))
      ->capture_default_str();
  // Only these two values parse; 600, say, ends in a usage error before any label is built.
  command.add_option("--dpi", quick.dpi, "Printer resolution: 203 or 300")
      ->group(forms)
      ->check(CLI::IsMember({203, 300}))
      ->capture_default_str();
  command
      .add_option("--copies", options.copies,
                  "Copies of each label (default: the file's, else 1)")
      ->check(CLI::Range(1, 1000));
  command
      .add_option("--start", options.starts,
                  "First value of the label's counter, or of counter NAME "
                  "(repeatable); the run's last value is told on standard "
                  "error")
      ->type_name("N|NAME=N");
  command
      .add_option("--date", options.date,
                  "Dates as of this moment, not the clock: 2027-01-31, "
                  "2027-01-31T10:00[:SS] (each date's zone), with Z or "
                  "+01:00 an instant")
      ->type_name("WHEN");
}

// CLI11's own exit codes are folded into ours: 0 for help, 2 for misuse.
int parse_failure(CLI::App &app, const CLI::ParseError &error) {
  // CLI11 reports help and version requests by exceptions too, with exit code 0; app.exit prints
  // their text and returns 0. The rest gets one line on std::cerr, which still works here since
  // keep_own_streams has not run.
  if (error.get_exit_code() == 0) return app.exit(error);
  std::cerr << "pelu: " << error.what() << " (see pelu --help)\n";
  return kExitUsage;
}

}  // namespace

// Declares the options, parses them, sets up streams and time-out, then runs the one chosen
// subcommand and turns its exceptions into exit codes. The option variables are locals of main
// because CLI11 writes to them through references and the dispatch reads them after parsing.
int main(int argc, char **argv) {
  CLI::App app{"pelu: print labels on a thermal label printer through libpelu"};
  app.set_version_flag("--version",
                       "pelu " PELU_TOOL_VERSION " (libpelu.so.1)");
  // Exactly one subcommand is needed, which is why the dispatch below can end with status and no
  // test.
  app.require_subcommand(1);
  // Options of pelu itself, such as --verbose, may follow the subcommand.
  app.fallthrough(true);
  bool verbose = false;
  app.add_flag("--verbose", verbose,
               "Show the library's own diagnostic lines on standard error");
  // Held as text and checked by milliseconds_of after parsing, so a bad value gets pelu's own
  // message with the accepted range.
  std::string timeout = kDefaultTimeout;
  app.add_option("--timeout", timeout,
                 "Seconds the printer may take no data (or not answer a "
                 "connect), or a print server's job make no progress, before "
                 "pelu gives up; 0 waits for ever")
      ->type_name("SECONDS")
      ->default_str(kDefaultTimeout);

  PrintOptions print;
  auto *print_command = app.add_subcommand(
      "print", "Print a label file, quick forms, or a CSV batch");
  add_label_options(*print_command, print.label);
  print_command->add_option("--to", print.to, kToHelp)->type_name("URI");
  // ExistingFile is tested while parsing, so a missing CSV is a usage error before a printer is
  // contacted.
  print_command
      ->add_option("--csv", print.csv,
                   "One label per row; the header names the fields")
      ->check(CLI::ExistingFile);
  print_command->add_flag("--dry-run", print.dry_run,
                          "Write the command stream to standard output");
  print_command->add_flag("--quiet", print.quiet,
                          "No progress bar and no summary for a batch");
  // The field sits in the shared label options but the flag is added to print alone; in preview it
  // keeps its initial value.
  print_command->add_flag("--samples", print.label.samples,
                          "Fill fields without a value from the label "
                          "file's \"samples\"");

  PreviewOptions preview;
  auto *preview_command = app.add_subcommand(
      "preview",
      "Render the label to PNG offline, as the emulator draws it; a CSV "
      "batch to a PDF sheet or a PNG per row");
  add_label_options(*preview_command, preview.label);
  preview_command
      ->add_option("-o,--output", preview.output,
                   "PNG to write; - for standard output; with --csv a PDF "
                   "or a PNG name holding %d")
      ->required();
  preview_command->add_flag("--json", preview.json,
                            "Print the element report (JSON) on standard "
                            "output");
  preview_command
      ->add_option("--csv", preview.csv,
                   "One label per row, into -o sheet.pdf (a page each) or "
                   "-o row-%03d.png (a PNG each, numbered from 1)")
      ->check(CLI::ExistingFile);
  preview_command->add_flag("--quiet", preview.quiet,
                            "No progress bar and no summary for a batch");

  auto *stock_command = app.add_subcommand(
      "stock",
      "List the label stock a label file may name in \"stock\" (\"4x6\", "
      "\"62x29mm\"): name, width x length, description");

  std::string send_file;
  std::optional<std::string> send_to;
  auto *send_command = app.add_subcommand(
      "send", "Send a file of raw printer commands as it is");
  send_command->add_option("file", send_file, "Command file")
      ->required()
      ->check(CLI::ExistingFile);
  send_command->add_option("--to", send_to, kToHelp)->type_name("URI");

  std::optional<std::string> status_to;
  auto *status_command = app.add_subcommand(
      "status", "Ask the printer for its status and print the reply");
  status_command->add_option("--to", status_to, kToHelp)->type_name("URI");

  FontsOptions fonts;
  auto *fonts_command =
      app.add_subcommand("fonts",
                         "List the installed TrueType and CFF fonts, with the "
                         "scripts each covers");
  fonts_command->add_flag("--json", fonts.json,
                          "One JSON array of {family, style, file, scripts}");
  // The help text is put together here on every start, whichever subcommand was asked for, so
  // font_script_names has to stay quick.
  fonts_command
      ->add_option("--script", fonts.script,
                   "Only fonts that cover this script: " + font_script_names())
      ->type_name("NAME");
  fonts_command
      ->add_option("--family", fonts.family,
                   "Only fonts whose family holds this text, in any case")
      ->type_name("TEXT");

  bool devices_json = false;
  auto *devices_command = app.add_subcommand(
      "devices", "List the USB printers present, with the URI for --to");
  devices_command->add_flag("--json", devices_json,
                            "One JSON array of {uri, vendor_id, product_id, "
                            "bus, address, printer_class, manufacturer, "
                            "product, serial}");

  PrintersOptions printers;
  auto *printers_command = app.add_subcommand(
      "printers",
      "List the local CUPS server's queues (and IPP printers asked for), "
      "with the URI for --to");
  printers_command
      ->add_option("--ipp", printers.ipp,
                   "Also ask this IPP printer, such as a pelu-printer queue "
                   "ipp://localhost:8631/ipp/print/NAME; may be repeated")
      ->type_name("URI");
  printers_command->add_flag("--json", printers.json,
                             "One JSON array of {uri, name, state, "
                             "description, default[, takes_native]}");

  DesignOptions design;
  auto *design_command = app.add_subcommand(
      "design",
      "Edit a label file in the browser, drawn as it prints; prints the "
      "address to open");
  // Unlike --csv, this has no ExistingFile check: a name that does not exist yet must get through
  // parsing.
  design_command
      ->add_option("label", design.label,
                   "Label file (JSON); made on the first save if it does not "
                   "exist")
      ->required();
  design_command
      ->add_option("--csv", design.csv,
                   "Rows to step through and print; the header names the "
                   "fields")
      ->check(CLI::ExistingFile);
  design_command
      ->add_option("--listen", design.listen,
                   "Address and port to serve on; port 0 picks a free one")
      ->type_name("HOST:PORT")
      ->capture_default_str();
  design_command
      ->add_option("--stock", design.stock,
                   "A new label of this stock size (the file must not exist)")
      ->type_name("NAME");
  design_command
      ->add_option("--live-view", design.live_view,
                   "The live view address of the pelu-emu printed to, linked "
                   "beside the print buttons")
      ->type_name("URL");

  try {
    // Help, --version and the misuse CLI11 finds leave through the catch, before the streams are
    // moved.
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    return parse_failure(app, error);
  }
  // A reader of standard output that goes away must not end pelu silently.
  std::signal(SIGPIPE, SIG_IGN);
  // From here on messages go through err() and output through out(): descriptor 1 no longer leads
  // to the real standard output. It has to precede the subcommands, whose library calls may print.
  keep_own_streams(verbose);
  const std::optional<int> timeout_ms = milliseconds_of(timeout);
  if (!timeout_ms) {
    err() << "pelu: --timeout: bad value '" << pelu::label::escaped(timeout, 40)
          << "', a number of seconds from 0 to 86400 expected\n";
    return kExitUsage;
  }
  // Set before a subcommand runs, since code that talks to a printer reads the value when it
  // connects, as connect_to in print_server.cpp does through printer_timeout().
  set_printer_timeout(*timeout_ms);
  // Each call's bytes leave in a few large sends instead of one per piece;
  // what arrives is the same.
  pelu_set_gather(1);
  try {
    // An App converts to true when it was given on the command line, and just one was, so the
    // order of these tests does not matter.
    if (*print_command) return run_print(print);
    if (*preview_command) return run_preview(preview);
    if (*stock_command) return run_stock();
    if (*design_command) return run_design(design);
    if (*send_command) return run_send(send_file, send_to);
    if (*fonts_command) return run_fonts(fonts);
    if (*devices_command) return run_devices(devices_json);
    if (*printers_command) return run_printers(printers);
    return run_status(status_to);
  } catch (const UsageError &error) {
    err() << "pelu: " << error.what() << '\n';
    return kExitUsage;
  } catch (const PrinterError &error) {
    err() << "pelu: " << error.what() << '\n';
    return kExitPrinter;
  } catch (const std::bad_alloc &) {
    // Handlers are tried from top to bottom: bad_alloc must come before std::exception, its base,
    // or running out of memory would be reported as a printer failure.
    err() << "pelu: out of memory; give a smaller label file or batch\n";
    return kExitUsage;
  } catch (const std::exception &error) {
    err() << "pelu: " << error.what() << '\n';
    return kExitPrinter;
  }
}
