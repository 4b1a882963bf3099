// rastertopelu: a CUPS filter from CUPS raster (1-bit black, as the pelu PPD
// asks for) to the printer's command stream on standard output, which CUPS's
// backend (socket://, usb://) carries to the printer. Every page is one
// label; darkness, speed and gap come in the page header's cupsInteger0 to 2.
#include <cups/raster.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// SIGTERM is how CUPS cancels a job: a label being sent is sent to its end,
// a page still being read is dropped, and no further page starts.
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

// libcups reads the input through this, so that where the stream stopped
// tells the end of the document from a header cut short: with none of a
// header held, libcups asks for a whole one.
struct Input {
  int fd = -1;
  int read_error = 0;    // errno of a failed read
  bool ended = false;    // the end was found while reading the last header
  size_t delivered = 0;  // bytes given while reading the last header
  size_t asked_at_end = 0;

  void start_header() {
    ended = false;
    delivered = 0;
    asked_at_end = 0;
  }
};

// Waits until the input can be read; false once the job is cancelled.
// SIGTERM is held back from the check to the wait, so a cancel that comes
// in between still ends the wait.
bool wait_for_input(int fd) {
  sigset_t cancel, previous;
  sigemptyset(&cancel);
  sigaddset(&cancel, SIGTERM);
  sigprocmask(SIG_BLOCK, &cancel, &previous);
  pollfd input{fd, POLLIN, 0};
  if (!cancelled) ppoll(&input, 1, nullptr, &previous);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return !cancelled;
}

// A cancel while waiting for input ends the input: the job stops there.
ssize_t read_input(void *context, unsigned char *buffer, size_t length) {
  Input &input = *static_cast<Input *>(context);
  if (!wait_for_input(input.fd)) return 0;
  ssize_t count;
  do {
    count = read(input.fd, buffer, length);
  } while (count < 0 && errno == EINTR && !cancelled);
  if (count < 0 && cancelled) return 0;
  if (count < 0) input.read_error = errno;
  if (count == 0 && !input.ended) {
    input.ended = true;
    input.asked_at_end = length;
  }
  if (count > 0) input.delivered += static_cast<size_t>(count);
  return count;
}

// Why cupsRasterReadHeader2 gave no page; false when the document simply
// ended after a page.
bool report_missing_header(const Input &input, int number) {
  bool cut_short =
      input.delivered > 0 || input.asked_at_end < sizeof(cups_page_header2_t);
  if (input.read_error)
    fprintf(stderr, "ERROR: Cannot read the raster stream: %s\n",
            strerror(input.read_error));
  else if (!input.ended)
    fprintf(stderr,
            "ERROR: The header of page %d is not valid raster (a zero size, "
            "an impossible bit depth or lines too long to read)\n",
            number);
  else if (cut_short)
    fprintf(stderr,
            "ERROR: The raster stream ends inside the header of page %d\n",
            number);
  else if (number == 1)
    fputs("ERROR: The raster stream holds no page\n", stderr);
  else
    return false;
  return true;
}

// The header's color space as stored: read through the enum type, a value
// outside the enumeration would be undefined.
unsigned color_space_of(const cups_page_header2_t &header) {
  unsigned space;
  static_assert(sizeof header.cupsColorSpace == sizeof space);
  memcpy(&space, &header.cupsColorSpace, sizeof space);
  return space;
}

bool is_grey(unsigned space) {
  return space == CUPS_CSPACE_K || space == CUPS_CSPACE_W ||
         space == CUPS_CSPACE_SW;
}

// Page length in hundredths of a millimetre from points, rounded.
uint64_t length_hundredths(const cups_page_header2_t &header) {
  return (uint64_t{header.PageSize[1]} * 2540 + 36) / 72;
}

constexpr uint64_t kLongestLabelHundredths =
    uint64_t{pelucups::kLongestLabelMm} * 100 + 49;

// A page this printer can print, or an ERROR line saying why not.
bool page_is_printable(const cups_page_header2_t &header, int number) {
  unsigned space = color_space_of(header);
  uint64_t row_bytes = (uint64_t{header.cupsWidth} + 7) / 8;
  uint64_t length = length_hundredths(header);
  if (!is_grey(space))
    fprintf(stderr,
            "ERROR: Page %d is in color space %u; this printer takes 1-bit "
            "black or white raster\n",
            number, space);
  else if (header.cupsBitsPerPixel != 1 || header.cupsBitsPerColor != 1)
    fprintf(stderr,
            "ERROR: Page %d is %u-bit; this printer takes 1-bit black or "
            "white raster\n",
            number, header.cupsBitsPerPixel);
  else if (header.cupsNumColors != 1)
    // Each color of a planar page would come as rows of their own.
    fprintf(stderr,
            "ERROR: Page %d has %u colors; this printer takes 1-bit black or "
            "white raster\n",
            number, header.cupsNumColors);
  else if (header.cupsWidth == 0 ||
           header.cupsWidth > pelucups::kWidestPageDots)
    fprintf(stderr, "ERROR: Page %d is %u dots wide; a label takes 1 to %u\n",
            number, header.cupsWidth, pelucups::kWidestPageDots);
  else if (header.cupsBytesPerLine != row_bytes)
    fprintf(stderr, "ERROR: Page %d has %u bytes per line; %u dots take %u\n",
            number, header.cupsBytesPerLine, header.cupsWidth,
            static_cast<unsigned>(row_bytes));
  else if (header.cupsHeight == 0 ||
           header.cupsHeight > pelucups::kLongestPageRows)
    fprintf(stderr, "ERROR: Page %d is %u rows long; a label takes 1 to %u\n",
            number, header.cupsHeight, pelucups::kLongestPageRows);
  else if (length == 0 || length > kLongestLabelHundredths)
    fprintf(stderr,
            "ERROR: Page %d is %u pt long; a label is 1 pt to %d mm long\n",
            number, header.PageSize[1], pelucups::kLongestLabelMm);
  else
    return true;
  return false;
}

pelucups::LabelSettings settings_of(const cups_page_header2_t &header) {
  pelucups::LabelSettings settings;
  settings.length_mm =
      pelucups::length_mm(static_cast<int>(length_hundredths(header)));
  settings.darkness = static_cast<int>(header.cupsInteger[0]);
  settings.speed = static_cast<int>(header.cupsInteger[1]);
  settings.gap_mm = static_cast<int>(header.cupsInteger[2]);
  if (settings.darkness < 0 || settings.darkness > 15) settings.darkness = 8;
  if (settings.speed < 1 || settings.speed > 9) settings.speed = 4;
  if (settings.gap_mm < 0 || settings.gap_mm > 20) settings.gap_mm = 3;
  return settings;
}

pelucups::Ink ink_of(const cups_page_header2_t &header) {
  return color_space_of(header) == CUPS_CSPACE_K ? pelucups::Ink::kSetBit
                                                 : pelucups::Ink::kClearBit;
}

void report_send_failure() {
  const char *why = pelu_error_message();
  fprintf(stderr, "ERROR: Cannot send to the printer%s%s\n", *why ? ": " : "",
          why);
}

enum class Outcome { kPrinted, kCancelled, kFailed };

// A page's rows, all of them before any is sent: a page that does not
// arrive whole prints nothing. The page's bounds keep this to a few
// megabytes.
Outcome read_page(cups_raster_t *raster, const cups_page_header2_t &header,
                  const Input &input, int number,
                  std::vector<unsigned char> &pixels) {
  size_t row_bytes = header.cupsBytesPerLine;
  pixels.resize(row_bytes * header.cupsHeight);
  unsigned rows = 0;
  while (rows < header.cupsHeight && !cancelled &&
         cupsRasterReadPixels(raster, &pixels[rows * row_bytes],
                              header.cupsBytesPerLine) ==
             header.cupsBytesPerLine)
    ++rows;
  if (cancelled) return Outcome::kCancelled;
  if (rows == header.cupsHeight) return Outcome::kPrinted;
  if (input.read_error)
    fprintf(stderr, "ERROR: Cannot read the raster stream: %s\n",
            strerror(input.read_error));
  else
    fprintf(stderr, "ERROR: Page %d ends after %u of %u rows\n", number, rows,
            header.cupsHeight);
  return Outcome::kFailed;
}

// One whole page to one label. Once started, a label is sent to its end
// even if the job is cancelled meanwhile.
bool send_page(const cups_page_header2_t &header,
               const std::vector<unsigned char> &pixels) {
  pelucups::LabelPage page(static_cast<int>(header.cupsWidth), ink_of(header));
  if (!page.begin(settings_of(header))) return false;
  for (size_t at = 0; at < pixels.size(); at += header.cupsBytesPerLine)
    if (!page.add_row(&pixels[at])) return false;
  return page.end();
}

Outcome print_page(cups_raster_t *raster, const cups_page_header2_t &header,
                   const Input &input, int number,
                   std::vector<unsigned char> &pixels) {
  if (!page_is_printable(header, number)) return Outcome::kFailed;
  Outcome read = read_page(raster, header, input, number, pixels);
  if (read != Outcome::kPrinted) return read;
  fprintf(stderr, "INFO: Printing label %d\n", number);
  if (!send_page(header, pixels)) {
    report_send_failure();
    return Outcome::kFailed;
  }
  fprintf(stderr, "PAGE: %d %u\n", number,
          header.NumCopies > 0 ? header.NumCopies : 1);
  return Outcome::kPrinted;
}

// Pages until the document ends; false when it is malformed, a page cannot
// be printed or a send failed.
bool print_pages(cups_raster_t *raster, Input &input) {
  std::vector<unsigned char> pixels;
  cups_page_header2_t header;
  for (int number = 1; !cancelled; ++number) {
    input.start_header();
    if (!cupsRasterReadHeader2(raster, &header))
      return cancelled || !report_missing_header(input, number);
    Outcome outcome = print_page(raster, header, input, number, pixels);
    if (outcome == Outcome::kFailed) return false;
  }
  return true;
}

int print_job(int fd) {
  Input input;
  input.fd = fd;
  cups_raster_t *raster =
      cupsRasterOpenIO(read_input, &input, CUPS_RASTER_READ);
  if (!raster) {
    fputs("ERROR: The document is not CUPS raster\n", stderr);
    return 1;
  }
  pelu_set_descriptor(STDOUT_FILENO);
  nowConn = PELU_CONN_FD;
  // A graphic's header and rows in one write rather than one per piece.
  pelu_set_gather(1);
  bool printed = print_pages(raster, input);
  cupsRasterClose(raster);
  if (cancelled) fputs("INFO: Job cancelled after a whole label\n", stderr);
  return printed ? 0 : 1;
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
