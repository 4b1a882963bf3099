// rastertopelu: a CUPS filter from CUPS raster (1-bit black, as the pelu PPD
// asks for) to the printer's command stream on standard output, which CUPS's
// backend (socket://, usb://) carries to the printer. Every page is one
// label; darkness, speed and gap come in the page header's cupsInteger0 to 2.
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "label_stream.h"
#include "pelu.h"

namespace {

volatile sig_atomic_t cancelled = 0;

void note_cancel(int) {
  cancelled = 1;
}

// SIGTERM is how CUPS cancels a job: the current label is ended with what it
// has so far, and no further page starts.
void catch_cancel() {
  struct sigaction action {};
  action.sa_handler = note_cancel;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

void print_usage(FILE *stream) {
  fprintf(stream,
          "Usage: rastertopelu job-id user title copies options [file]\n"
          "A CUPS filter: reads CUPS raster (a file, or standard input) and\n"
          "writes label printer commands to standard output.\n");
}

pelucups::LabelSettings settings_of(const cups_page_header2_t &header) {
  pelucups::LabelSettings settings;
  settings.length_mm = pelucups::length_mm(
      static_cast<int>(std::lround(header.PageSize[1] * 2540.0 / 72)));
  settings.darkness = static_cast<int>(header.cupsInteger[0]);
  settings.speed = static_cast<int>(header.cupsInteger[1]);
  settings.gap_mm = static_cast<int>(header.cupsInteger[2]);
  if (settings.darkness < 0 || settings.darkness > 15) settings.darkness = 8;
  if (settings.speed < 1 || settings.speed > 9) settings.speed = 4;
  if (settings.gap_mm < 0 || settings.gap_mm > 20) settings.gap_mm = 3;
  return settings;
}

bool is_one_bit_grey(const cups_page_header2_t &header) {
  bool grey = header.cupsColorSpace == CUPS_CSPACE_K ||
              header.cupsColorSpace == CUPS_CSPACE_W ||
              header.cupsColorSpace == CUPS_CSPACE_SW;
  return grey && header.cupsBitsPerPixel == 1;
}

pelucups::Ink ink_of(const cups_page_header2_t &header) {
  return header.cupsColorSpace == CUPS_CSPACE_K ? pelucups::Ink::kSetBit
                                                : pelucups::Ink::kClearBit;
}

void report_send_failure() {
  const char *why = pelu_error_message();
  fprintf(stderr, "ERROR: Cannot send to the printer%s%s\n", *why ? ": " : "",
          why);
}

// One page to one label. Rows the raster does not deliver (the job was
// cancelled upstream) are left blank, so the label still ends whole.
bool print_page(cups_raster_t *raster, const cups_page_header2_t &header) {
  pelucups::LabelPage page(static_cast<int>(header.cupsWidth), ink_of(header));
  if (!page.begin(settings_of(header))) return false;
  std::vector<unsigned char> row(header.cupsBytesPerLine);
  for (unsigned y = 0; y < header.cupsHeight && !cancelled; ++y) {
    if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) !=
        header.cupsBytesPerLine)
      break;
    if (!page.add_row(row.data())) return false;
  }
  return page.end();
}

int print_job(int input) {
  cups_raster_t *raster = cupsRasterOpen(input, CUPS_RASTER_READ);
  if (!raster) {
    fputs("ERROR: The document is not CUPS raster\n", stderr);
    return 1;
  }
  pelu_set_descriptor(STDOUT_FILENO);
  nowConn = PELU_CONN_FD;
  // A graphic's header and rows in one write rather than one per piece.
  pelu_set_gather(1);
  int status = 0;
  int page_number = 0;
  cups_page_header2_t header;
  while (!cancelled && cupsRasterReadHeader2(raster, &header)) {
    ++page_number;
    if (!is_one_bit_grey(header) || header.cupsBytesPerLine == 0 ||
        header.cupsBytesPerLine != (header.cupsWidth + 7) / 8) {
      fprintf(stderr,
              "ERROR: Page %d is %u-bit in color space %d; this printer "
              "takes 1-bit black raster\n",
              page_number, header.cupsBitsPerPixel, header.cupsColorSpace);
      status = 1;
      break;
    }
    fprintf(stderr, "INFO: Printing label %d\n", page_number);
    if (!print_page(raster, header)) {
      report_send_failure();
      status = 1;
      break;
    }
    fprintf(stderr, "PAGE: %d %u\n", page_number,
            header.NumCopies > 0 ? header.NumCopies : 1);
  }
  cupsRasterClose(raster);
  if (status == 0 && page_number == 0)
    fputs("INFO: The document holds no page\n", stderr);
  if (cancelled) fputs("INFO: Job cancelled after a whole label\n", stderr);
  return status;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                    std::string_view(argv[1]) == "-h")) {
    print_usage(stdout);
    return 0;
  }
  if (argc < 6 || argc > 7) {
    print_usage(stderr);
    return 1;
  }
  catch_cancel();
  int input = STDIN_FILENO;
  if (argc == 7 && (input = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
    fprintf(stderr, "ERROR: Cannot open %s: %s\n", argv[6], strerror(errno));
    return 1;
  }
  int status = print_job(input);
  if (input != STDIN_FILENO) close(input);
  return status;
}
