/*
 * Lists USB printers, print server queues and installed fonts, each as tab-separated lines or as
 * JSON. Each run function checks its options first where they need it, gathers the whole list into
 * a vector, and only then prints, so a failure while gathering leaves standard output empty.
 * Results go to out(), while warnings and notes that nothing was found go to err(), which keeps
 * piped output parseable. An empty list still returns 0.
 */
#include "listings.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <memory>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine.h"
#include "failure.h"
#include "own_streams.h"
#include "pelu.h"
#include "pelu_label.h"
#include "print_server.h"
#include "quote.h"

namespace pelu::cli {
namespace {

// installed_fonts fills this by position, so the order of the fields matters.
struct Font {
  std::string family;
  std::string style;
  std::string file;
  std::vector<std::string> scripts;
};

std::vector<std::string> words(const std::string &text) {
  std::istringstream stream(text);
  std::vector<std::string> split;
  // Splits on any run of whitespace; an empty text gives an empty list, not one empty word.
  for (std::string word; stream >> word;) split.push_back(word);
  return split;
}

std::string lowered(std::string text) {
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return text;
}

bool is_script_name(const std::string &name) {
  // The library's list of names ends at the first NULL. The comparison is exact, so case matters
  // here, unlike for a family.
  for (std::size_t i = 0; pelu_label_font_script_name(i) != nullptr; ++i) {
    if (name == pelu_label_font_script_name(i)) return true;
  }
  return false;
}

bool wanted(const Font &font, const FontsOptions &options) {
  // An option that was not given lets every font through; when both are given, a font must pass
  // both. The script must equal one of the font's scripts, while the family may match in part:
  // "sans" finds "Noto Sans Mono".
  if (options.script && std::find(font.scripts.begin(), font.scripts.end(),
                                  *options.script) == font.scripts.end())
    return false;
  return !options.family ||
         lowered(font.family).find(lowered(*options.family)) !=
             std::string::npos;
}

std::vector<Font> installed_fonts(const FontsOptions &options) {
  // The handle frees the engine's list on return, so each Font holds its own copies of the texts.
  FontsHandle list = engine_handle<FontsHandle>(pelu_label_fonts_list());
  std::vector<Font> fonts;
  for (int i = 0; i < pelu_label_fonts_count(list.get()); ++i) {
    Font font{pelu_label_fonts_family(list.get(), i),
              pelu_label_fonts_style(list.get(), i),
              pelu_label_fonts_file(list.get(), i),
              words(pelu_label_fonts_scripts(list.get(), i))};
    if (wanted(font, options)) fonts.push_back(std::move(font));
  }
  return fonts;
}

// Font names and paths are the system's; they reach the terminal escaped.
constexpr std::size_t kLongestShown = 4096;

void print_lines(const std::vector<Font> &fonts) {
  for (const Font &font : fonts) {
    std::string scripts;
    for (const std::string &script : font.scripts)
      scripts += (scripts.empty() ? "" : " ") + script;
    out() << label::escaped(font.family, kLongestShown) << '\t'
          << label::escaped(font.style, kLongestShown) << '\t'
          << label::escaped(font.file, kLongestShown) << '\t' << scripts
          << '\n';
  }
}

void print_json(const std::vector<Font> &fonts) {
  nlohmann::json list = nlohmann::json::array();
  for (const Font &font : fonts) {
    list.push_back({{"family", font.family},
                    {"style", font.style},
                    {"file", font.file},
                    {"scripts", font.scripts}});
  }
  // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8. The default
  // handler would throw, and one odd font name or path would lose the whole list.
  out() << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
}

// Every printer, asking again with more room when more are present than
// the first call had room for.
std::vector<pelu_usb_device> usb_printers() {
  std::vector<pelu_usb_device> printers(8);
  for (;;) {
    // The size is set again on each pass, since the call before may have written over the first
    // record.
    printers[0].size = sizeof(pelu_usb_device);
    pelu_clear_error();
    const int count =
        pelu_usb_list(printers.data(), static_cast<int>(printers.size()));
    if (count < 0)
      throw PrinterError(std::string("cannot list the USB printers: ") +
                         pelu_error_message());
    // The count is of the devices present, not of the records filled. With 11 devices the first
    // call has room for 8, so the vector grows to 11 and the call is repeated; a second count of
    // 11 then fits. With 3 devices the vector shrinks to 3 and is returned at once. If more are
    // plugged in between calls, the loop goes round again.
    const bool all_in = static_cast<std::size_t>(count) <= printers.size();
    printers.resize(static_cast<std::size_t>(count));
    if (all_in) return printers;
  }
}

std::string hex_id(int id) {
  char text[8];
  // Pads to four digits, so 203 becomes "00cb". The buffer has room for seven digits and the
  // terminator.
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

// usb://VID:PID opens the first device with those ids.
std::string uri_of(const pelu_usb_device &printer) {
  return "usb://" + hex_id(printer.vendor_id) + ':' +
         hex_id(printer.product_id);
}

// A device's strings are its own bytes; "-" stands for one it lacks.
std::string shown(const char *text) {
  return *text == '\0' ? "-" : label::escaped(text, PELU_USB_TEXT_CAPACITY);
}

void print_lines(const std::vector<pelu_usb_device> &printers) {
  for (const pelu_usb_device &printer : printers) {
    out() << uri_of(printer) << "\tbus " << printer.bus << " address "
          << printer.address << '\t' << shown(printer.manufacturer) << '\t'
          << shown(printer.product) << '\t' << shown(printer.serial) << '\n';
  }
}

void print_json(const std::vector<pelu_usb_device> &printers) {
  nlohmann::json list = nlohmann::json::array();
  for (const pelu_usb_device &printer : printers) {
    // A list of pairs that each start with a string becomes a JSON object. The texts go in
    // unescaped, as JSON does its own quoting, and one the device lacks is left as it is, not
    // shown as "-".
    list.push_back({{"uri", uri_of(printer)},
                    {"vendor_id", hex_id(printer.vendor_id)},
                    {"product_id", hex_id(printer.product_id)},
                    {"bus", printer.bus},
                    {"address", printer.address},
                    {"printer_class", printer.printer_class != 0},
                    {"manufacturer", printer.manufacturer},
                    {"product", printer.product},
                    {"serial", printer.serial}});
  }
  out() << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
}

}  // namespace

int run_devices(bool json) {
  const std::vector<pelu_usb_device> printers = usb_printers();
  if (json) {
    print_json(printers);
  } else if (printers.empty()) {
    err() << "pelu: no USB printer found\n";
  } else {
    print_lines(printers);
  }
  // Output is buffered, so a full disk or a closed pipe may only show at the flush; without this
  // check the run would report success for a cut-off list.
  if (!(out() << std::flush))
    throw PrinterError("cannot write the printer list to standard output");
  return 0;
}

namespace {

// A server's strings reach the terminal escaped; "-" for one it lacks.
std::string shown(const std::string &text) {
  return text.empty() ? "-" : label::escaped(text, kLongestShown);
}

std::string notes_of(const ServerPrinter &printer) {
  std::string notes;
  if (printer.is_default) notes = "default";
  // Has three states: unset means that it is not known, and adds no note. A known answer takes the
  // place of "default".
  if (printer.takes_native)
    notes = *printer.takes_native ? "takes application/vnd.pelu"
                                  : "does not take application/vnd.pelu";
  return notes;
}

void print_lines(const std::vector<ServerPrinter> &printers) {
  for (const ServerPrinter &printer : printers) {
    out() << shown(printer.uri) << '\t' << printer.state << '\t'
          << shown(printer.description);
    std::string notes = notes_of(printer);
    if (!notes.empty()) out() << '\t' << notes;
    out() << '\n';
  }
}

void print_json(const std::vector<ServerPrinter> &printers) {
  nlohmann::json list = nlohmann::json::array();
  for (const ServerPrinter &printer : printers) {
    nlohmann::json entry = {{"uri", printer.uri},
                            {"name", printer.name},
                            {"state", printer.state},
                            {"description", printer.description},
                            {"default", printer.is_default}};
    // The key is left out when the answer is not known, so that a reader can tell this from false.
    if (printer.takes_native) entry["takes_native"] = *printer.takes_native;
    list.push_back(std::move(entry));
  }
  out() << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << '\n';
}

// The CUPS queues; with IPP printers to ask as well, a CUPS server that
// cannot be asked is a warning only.
std::vector<ServerPrinter> listed_printers(const PrintersOptions &options) {
  std::vector<ServerPrinter> printers;
  try {
    printers = cups_queues();
  } catch (const PrinterError &error) {
    // With no IPP printers to ask there would be nothing else to list, so the failure ends the
    // run.
    if (options.ipp.empty()) throw;
    err() << "pelu: warning: " << error.what() << '\n';
  }
  // Not covered by the catch above: an IPP printer that was named and cannot be asked ends the
  // run.
  for (const std::string &uri : options.ipp)
    printers.push_back(ipp_printer(uri));
  return printers;
}

}  // namespace

int run_printers(const PrintersOptions &options) {
  // All URIs are checked before any server is asked, so a bad one fails at once. The test is
  // case-sensitive.
  for (const std::string &uri : options.ipp)
    if (!uri.starts_with("ipp://") && !uri.starts_with("ipps://"))
      throw UsageError("--ipp " + label::in_quotes(uri) +
                       ": expected an ipp:// or ipps:// URI");
  // This can be empty only when no --ipp was given, as each of those URIs adds an entry or throws.
  const std::vector<ServerPrinter> printers = listed_printers(options);
  if (options.json)
    print_json(printers);
  else if (printers.empty())
    err() << "pelu: no CUPS queue found\n";
  else
    print_lines(printers);
  if (!(out() << std::flush))
    throw PrinterError("cannot write the printer list to standard output");
  return 0;
}

std::string font_script_names() {
  std::string names;
  for (std::size_t i = 0; pelu_label_font_script_name(i) != nullptr; ++i) {
    if (!names.empty()) names += ", ";
    names += pelu_label_font_script_name(i);
  }
  return names;
}

int run_fonts(const FontsOptions &options) {
  // A misspelt script would otherwise just match no font and give an empty list. A family needs no
  // such check, as any text may be part of a name.
  if (options.script && !is_script_name(*options.script))
    throw UsageError("--script " + label::in_quotes(*options.script) +
                     ": not a script name; give one of " + font_script_names());
  const std::vector<Font> fonts = installed_fonts(options);
  if (options.json) {
    print_json(fonts);
  } else {
    print_lines(fonts);
  }
  if (!(out() << std::flush))
    throw PrinterError("cannot write the font list to standard output");
  return 0;
}

}  // namespace pelu::cli
