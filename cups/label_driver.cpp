#include "label_driver.h"

#include <fcntl.h>
#include <strings.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "device_bridge.h"
#include "job_ledger.h"
#include "label_stream.h"
#include "native_stream.h"
#include "pelu.h"
#include "png_reader.h"

namespace pelucups {
namespace {

constexpr const char *kNativeFormat = "application/vnd.pelu";
constexpr const char *kGapAttribute = "label-gap";
constexpr int kDefaultGapMm = 3;
constexpr int kLargestGapMm = 20;
constexpr int kDefaultSpeed = 4;     // inches per second
constexpr int kDarknessLevels = 16;  // ^H 0 to 15
constexpr int kHundredthsMmPerInch = 2540;

// The order matters: fill_driver_data takes entry 0 as 203 dpi and entry 1 as 300 dpi. A new entry
// needs a branch there too, or its name is refused.
pappl_pr_driver_t drivers[] = {
    {"pelu_203dpi", "Pelu Label Printer 203dpi", "MFG:Pelu;MDL:Label 203;",
     nullptr},
    {"pelu_300dpi", "Pelu Label Printer 300dpi", "MFG:Pelu;MDL:Label 300;",
     nullptr},
};

// Common label sizes, and the range of custom sizes: the head is 104 mm
// wide, and ^Q takes lengths up to a metre.
const char *const kMedia[] = {
    "oe_1x0.5-label_1x0.5in",
    "oe_1x1-label_1x1in",
    "oe_1.25x0.5-label_1.25x0.5in",
    "oe_1.5x0.5-label_1.5x0.5in",
    "oe_1.5x1-label_1.5x1in",
    "oe_2x0.5-label_2x0.5in",
    "oe_2x0.75-label_2x0.75in",
    "oe_2x1-label_2x1in",
    "oe_2x1.25-label_2x1.25in",
    "oe_2x2-label_2x2in",
    "oe_2x3-label_2x3in",
    "oe_2x4-label_2x4in",
    "oe_2.25x0.5-label_2.25x0.5in",
    "oe_2.25x0.75-label_2.25x0.75in",
    "oe_2.25x1.25-label_2.25x1.25in",
    "oe_2.25x2-label_2.25x2in",
    "oe_2.25x4-label_2.25x4in",
    "oe_2.5x1-label_2.5x1in",
    "oe_3x1-label_3x1in",
    "oe_3x2-label_3x2in",
    "oe_3x3-label_3x3in",
    "oe_3x5-label_3x5in",
    "oe_4x1-label_4x1in",
    "oe_4x2-label_4x2in",
    "oe_4x2.5-label_4x2.5in",
    "oe_4x3-label_4x3in",
    "oe_4x4-label_4x4in",
    "oe_4x5-label_4x5in",
    "oe_4x6-label_4x6in",
    "oe_4x6.5-label_4x6.5in",
    "oe_4x8-label_4x8in",
    "oe_4x13-label_4x13in",
    "om_25x13mm_25x13mm",
    "om_30x20mm_30x20mm",
    "om_40x30mm_40x30mm",
    "om_50x25mm_50x25mm",
    "om_50x30mm_50x30mm",
    "om_57x32mm_57x32mm",
    "om_60x40mm_60x40mm",
    "om_70x50mm_70x50mm",
    "om_76x51mm_76x51mm",
    "om_100x50mm_100x50mm",
    "om_100x70mm_100x70mm",
    "om_100x100mm_100x100mm",
    "om_100x150mm_100x150mm",
    "om_100x200mm_100x200mm",
    "roll_max_4.1x39.37in",
    "roll_min_0.75x0.25in",
};
// Has to stay a size name that pwgMediaForPWG understands, because fill_media reads the default
// width and length from the result.
constexpr const char *kDefaultMedia = "oe_4x6-label_4x6in";

// What one run of a raster job holds between PAPPL's callbacks. PAPPL runs
// a job's callbacks on one thread, so the state is the thread's: no other
// run, even of the same job, can reach or free it.
struct JobState {
  explicit JobState(pappl_job_t *of, pappl_device_t *device)
      : job(of), run(of), bridge(device, of) {}
  pappl_job_t *job;
  JobRun run;
  DeviceBridge bridge;
  std::optional<LabelPage> page;
  bool sent = true;
};

thread_local std::unique_ptr<JobState> current_job;
// What the thread's last run ended with: an end without a start repeats it.
thread_local bool last_outcome = false;

// Continuous media has no gap, whatever the option says. Otherwise a missing option gives 3 mm and
// a given one is clamped: 35 becomes 20, -2 becomes 0, and text without a leading number counts as
// 0.
int gap_mm(const pappl_pr_options_t *options) {
  if (options->media.tracking == PAPPL_MEDIA_TRACKING_CONTINUOUS) return 0;
  const char *value =
      cupsGetOption(kGapAttribute, options->num_vendor, options->vendor);
  if (!value) return kDefaultGapMm;
  int gap = atoi(value);
  return gap < 0 ? 0 : gap > kLargestGapMm ? kLargestGapMm : gap;
}

LabelSettings settings_of(const pappl_pr_options_t *options) {
  LabelSettings settings;
  settings.length_mm = length_mm(options->media.size_length);
  settings.gap_mm = gap_mm(options);
  // The job's print_darkness is an adjustment added to the configured percentage, not a level: 50
  // with an adjustment of 0 comes out as level 8.
  settings.darkness =
      darkness_level(options->darkness_configured, options->print_darkness);
  settings.speed = speed_level(options->print_speed, kDefaultSpeed);
  return settings;
}

// A 1-bit page whose set bits are white comes through as it was sent.
Ink ink_of(const cups_page_header2_t &header) {
  bool white_is_one = header.cupsColorSpace == CUPS_CSPACE_SW ||
                      header.cupsColorSpace == CUPS_CSPACE_W;
  return header.cupsBitsPerPixel == 1 && white_is_one ? Ink::kClearBit
                                                      : Ink::kSetBit;
}

// The job and the printer say why a job failed; the next job that gets
// through clears the printer's reason.
void report_failure(pappl_job_t *job, const std::string &why) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE,
                         PAPPL_PREASON_NONE);
}

void report_delivery(pappl_job_t *job, bool sent, const DeviceBridge &bridge) {
  if (sent)
    papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE,
                           PAPPL_PREASON_OFFLINE);
  else
    report_failure(job,
                   "The job did not reach the printer: " + bridge.failure());
}

void refuse_document(pappl_job_t *job, const std::string &why) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
  papplJobSetMessage(job, "%s", why.c_str());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                     PAPPL_JREASON_NONE);
}

bool start_job(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  try {
    if (current_job && current_job->job == job) return true;  // started
    current_job = std::make_unique<JobState>(job, device);
    return current_job->run.prints() || current_job->run.first_outcome();
  } catch (const std::exception &error) {
    last_outcome = false;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot start the job: %s",
                error.what());
    return false;
  }
}

// The run that prints, with its state; none for a repeated run.
JobState *printing_run() {
  JobState *state = current_job.get();
  return state && state->run.prints() && state->sent ? state : nullptr;
}

// Once a job is cancelled no label starts: PAPPL still hands over the
// remaining pages of the document.
bool start_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *,
                unsigned page_number) {
  JobState *state = printing_run();
  if (!state || papplJobIsCanceled(job)) return true;
  const cups_page_header2_t &header = options->header;
  LabelSettings settings = settings_of(options);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "Page %u: %ux%u dots, %u bits, color space %d; ^Q%d,%d ^H%d "
              "^S%d",
              page_number, header.cupsWidth, header.cupsHeight,
              header.cupsBitsPerPixel, header.cupsColorSpace,
              settings.length_mm, settings.gap_mm, settings.darkness,
              settings.speed);
  state->page.emplace(static_cast<int>(header.cupsWidth), ink_of(header));
  LibraryRoute route(state->bridge);
  state->sent = state->page->begin(settings);
  return state->sent;
}

// Rows after a cancel are dropped, so the label ends at the end of its page
// with every graphic sent whole.
bool write_line(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *,
                unsigned, const unsigned char *line) {
  JobState *state = printing_run();
  if (!state || !state->page || papplJobIsCanceled(job)) return true;
  LibraryRoute route(state->bridge);
  state->sent = state->page->add_row(line);
  return state->sent;
}

bool end_page(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  JobState *state = printing_run();
  if (!state || !state->page) return true;
  LibraryRoute route(state->bridge);
  state->sent = state->page->end();
  state->page.reset();
  return state->sent;
}

bool end_job(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  std::unique_ptr<JobState> state = std::move(current_job);
  if (!state) return last_outcome;
  if (!state->run.prints()) return last_outcome = state->run.first_outcome();
  bool sent = state->bridge.finish() && state->sent;
  report_delivery(job, sent, state->bridge);
  state->run.finish(sent);
  return last_outcome = sent;
}

// Checks a native document whole before any of it goes out; the offsets
// of its label ends, or nothing when it did not arrive whole.
std::optional<std::vector<uint64_t>> label_ends_of(pappl_job_t *job, int file) {
  LabelSplitter splitter;
  std::vector<char> block(64 * 1024);
  ssize_t count;
  while ((count = read(file, block.data(), block.size())) > 0)
    splitter.feed(block.data(), static_cast<size_t>(count));
  std::string problem = count < 0 ? strerror(errno) : splitter.unfinished();
  if (!problem.empty()) {
    refuse_document(job, "The document did not arrive whole: " + problem);
    return std::nullopt;
  }
  return splitter.label_ends();
}

// Sends the document label by label; a cancel takes effect between two
// labels, so none is cut short.
bool send_labels(pappl_job_t *job, int file, const std::vector<uint64_t> &ends,
                 DeviceBridge &bridge) {
  if (lseek(file, 0, SEEK_SET) != 0) return false;
  std::vector<char> block(64 * 1024);
  uint64_t at = 0;
  for (uint64_t end : ends) {
    if (papplJobIsCanceled(job)) break;
    while (at < end) {
      size_t want =
          static_cast<size_t>(std::min<uint64_t>(block.size(), end - at));
      ssize_t count = read(file, block.data(), want);
      if (count <= 0) return false;
      LibraryRoute route(bridge);
      if (sendbuf(block.data(), static_cast<size_t>(count)) != 1) return false;
      at += static_cast<uint64_t>(count);
    }
  }
  return true;
}

struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int fd;
};

// A job already in the printer's language goes out byte for byte, once it
// is known to have arrived whole.
bool print_native_file(pappl_job_t *job, pappl_pr_options_t *,
                       pappl_device_t *device) {
  JobRun run(job);
  if (!run.prints()) return run.first_outcome();
  Descriptor document(open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC));
  int file = document.fd;
  if (file < 0) {
    refuse_document(
        job, std::string("Cannot open the document: ") + strerror(errno));
    return false;
  }
  bool sent = false;
  if (auto ends = label_ends_of(job, file)) {
    try {
      DeviceBridge bridge(device, job);
      sent = send_labels(job, file, *ends, bridge);
      sent = bridge.finish() && sent;
      report_delivery(job, sent, bridge);
    } catch (const std::exception &error) {
      report_failure(job, std::string("Cannot send the job: ") + error.what());
    }
  }
  run.finish(sent);
  return sent;
}

// An image is never cut unless the job asks for it: "auto" fits the whole
// image on the label (PAPPL's auto fills a borderless label, cropping).
pappl_scaling_t scaling_for(pappl_scaling_t asked) {
  if (asked == PAPPL_SCALING_FILL || asked == PAPPL_SCALING_NONE) return asked;
  return PAPPL_SCALING_FIT;
}

// PNG documents are decoded here rather than by PAPPL 1.3's own filter,
// which never returns from a damaged file and so stops the queue.
bool print_png(pappl_job_t *job, pappl_device_t *device, void *) {
  JobRun run(job);
  if (!run.prints()) return run.first_outcome();
  std::unique_ptr<FILE, int (*)(FILE *)> file(
      fopen(papplJobGetFilename(job), "rb"), fclose);
  if (!file) {
    refuse_document(
        job, std::string("Cannot open the document: ") + strerror(errno));
    return false;
  }
  GreyImage image;
  std::string error;
  bool readable = read_png(file.get(), image, error);
  file.reset();
  if (!readable) {
    refuse_document(job, "The PNG document cannot be printed: " + error);
    return false;
  }
  pappl_pr_options_t *options = papplJobCreatePrintOptions(job, 1, false);
  if (!options) return false;
  options->print_scaling = scaling_for(options->print_scaling);
  bool printed =
      papplJobFilterImage(job, device, options, image.grey.data(), image.width,
                          image.height, 1, image.pixels_per_inch, false);
  papplJobDeletePrintOptions(options);
  run.finish(printed);
  return printed;
}

// A PNG rather than PWG raster: PAPPL 1.3 takes PWG raster only as a stream
// from an IPP client and has no filter for a PWG file.
bool write_png(FILE *file, const std::vector<unsigned char> &grey, int width,
               int height) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so one cleanup serves a failed setup and
  // a failed write. When png is null, info is null as well and png_jmpbuf is not reached. Keep
  // objects with destructors out of the code below, since the jump does not run them.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, &grey[static_cast<size_t>(y) * width]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The test label: a frame around the default label and a checkerboard
// across its middle, at the printer's resolution.
const char *write_test_label(pappl_printer_t *printer, char *path,
                             size_t path_size) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  const pappl_media_col_t &media = data.media_default;
  // Media sizes are in hundredths of a millimetre: 4 inches are 10160, and 10160 * 203 / 2540
  // gives 812 dots.
  int width = media.size_width * data.x_default / kHundredthsMmPerInch;
  int height = media.size_length * data.y_default / kHundredthsMmPerInch;
  if (width <= 0 || height <= 0) return nullptr;
  std::vector<unsigned char> grey(static_cast<size_t>(width) * height, 255);
  const int frame = data.x_default / 25;  // about a millimetre
  for (int y = 0; y < height; ++y) {
    bool edge_row = y < frame || y >= height - frame;
    bool middle = y > height / 3 && y < 2 * height / 3;
    for (int x = 0; x < width; ++x) {
      bool edge = edge_row || x < frame || x >= width - frame;
      // Squares are four frame widths wide: at 203 dpi the frame is 203 / 25 = 8 dots and a square
      // 32. Squares whose column and row numbers add up to an even number are black.
      bool square = middle && (x / (4 * frame) + y / (4 * frame)) % 2 == 0;
      if (edge || square) grey[static_cast<size_t>(y) * width + x] = 0;
    }
  }
  int descriptor = cupsTempFd(path, static_cast<int>(path_size));
  if (descriptor < 0) return nullptr;
  FILE *file = fdopen(descriptor, "wb");
  bool written = file && write_png(file, grey, width, height);
  // fclose also closes the descriptor, so just one of the two calls may run. It flushes buffered
  // data as well, so its failure means an incomplete file, which is removed below.
  if (file ? fclose(file) != 0 : close(descriptor) != 0) written = false;
  if (written) return path;
  unlink(path);
  return nullptr;
}

// Text and codes want sharp edges: one threshold. Photos get an ordered
// dither. No threshold may pass 254, or white would come out black.
void fill_dithers(pappl_pr_driver_data_t *data) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      data->gdither[y][x] = 127;
      // Builds a 16 x 16 Bayer matrix by interleaving the bits of x ^ y and y, the lowest bits of
      // x and y weighing most, so neighbours get distant thresholds. For x = 0, y = 1 that is 128
      // + 64 = 192, scaled to 191. The largest value, 255, becomes 254.
      int bayer = 0;
      for (int bit = 0; bit < 4; ++bit) {
        int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
        bayer |= ((xb ^ yb) << (2 * (3 - bit) + 1)) | (yb << (2 * (3 - bit)));
      }
      data->pdither[y][x] = static_cast<unsigned char>(bayer * 254 / 255);
    }
  }
}

void fill_media(pappl_pr_driver_data_t *data) {
  data->num_media = static_cast<int>(std::size(kMedia));
  // Only the pointers are stored, so the names must live as long as the driver data; kMedia is
  // static.
  for (int i = 0; i < data->num_media; ++i) data->media[i] = kMedia[i];
  data->num_source = 1;
  data->source[0] = "main-roll";
  data->num_type = 2;
  data->type[0] = "labels";
  data->type[1] = "continuous";
  data->tracking_supported = static_cast<pappl_media_tracking_t>(
      PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_CONTINUOUS);

  pappl_media_col_t &media = data->media_default;
  pwg_media_t *size = pwgMediaForPWG(kDefaultMedia);
  snprintf(media.size_name, sizeof media.size_name, "%s", kDefaultMedia);
  media.size_width = size->width;
  media.size_length = size->length;
  // Copies the first source and type, so those lists must be filled before this point.
  snprintf(media.source, sizeof media.source, "%s", data->source[0]);
  snprintf(media.type, sizeof media.type, "%s", data->type[0]);
  media.tracking = PAPPL_MEDIA_TRACKING_GAP;
  // The loaded roll starts as a copy of the default, so every field of media has to be set above.
  data->media_ready[0] = media;
}

void fill_settings(pappl_pr_driver_data_t *data, ipp_t **attributes) {
  data->darkness_supported = kDarknessLevels;
  data->darkness_configured = 50;
  data->darkness_default = 0;
  // Speeds are in hundredths of a millimetre per second. The range of 1 to 9 inches matches the
  // clamp in speed_level; the default of 4 inches is 10160.
  data->speed_supported[0] = 1 * kHundredthsMmPerInch;
  data->speed_supported[1] = 9 * kHundredthsMmPerInch;
  data->speed_default = kDefaultSpeed * kHundredthsMmPerInch;
  data->mode_supported = PAPPL_LABEL_MODE_TEAR_OFF;
  data->mode_configured = PAPPL_LABEL_MODE_TEAR_OFF;

  // IPP has no attribute for the gap between labels: a vendor one, in mm.
  data->num_vendor = 1;
  // gap_mm looks the option up by this name, and the two attributes below repeat it with their
  // suffixes, so all of them must change together.
  data->vendor[0] = kGapAttribute;
  if (!*attributes) *attributes = ippNew();
  ippAddRange(*attributes, IPP_TAG_PRINTER, "label-gap-supported", 0,
              kLargestGapMm);
  ippAddInteger(*attributes, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                "label-gap-default", kDefaultGapMm);
}

// A job created without its document (Create-Job) whose client has not
// sent one after this long is cancelled, so it holds nothing.
int document_timeout = 60;

struct OverdueJobs {
  time_t now;
  std::vector<int> ids;
};

void note_if_documentless(pappl_job_t *job, void *data) {
  auto *overdue = static_cast<OverdueJobs *>(data);
  ipp_jstate_t state = papplJobGetState(job);
  bool waiting = (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD) &&
                 !papplJobGetFilename(job);
  if (waiting && overdue->now - papplJobGetTimeCreated(job) >= document_timeout)
    overdue->ids.push_back(papplJobGetID(job));
}

// Jobs are cancelled after the walk over them, which holds the printer.
void cancel_documentless(pappl_printer_t *printer, void *now) {
  OverdueJobs overdue{*static_cast<time_t *>(now), {}};
  papplPrinterIterateActiveJobs(printer, note_if_documentless, &overdue, 1, 0);
  for (int id : overdue.ids) {
    pappl_job_t *job = papplPrinterFindJob(printer, id);
    if (!job) continue;
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "No document arrived within %d seconds: cancelled",
                document_timeout);
    papplJobSetMessage(job, "No document arrived within %d seconds",
                       document_timeout);
    papplJobCancel(job);
  }
}

bool check_waiting_jobs(pappl_system_t *system, void *) {
  time_t now = time(nullptr);
  papplSystemIteratePrinters(system, cancel_documentless, &now);
  return true;
}

}  // namespace

// The array is static and stays owned by this file; the caller must not free it.
pappl_pr_driver_t *label_drivers(int *count) {
  *count = static_cast<int>(std::size(drivers));
  return drivers;
}

bool fill_driver_data(pappl_system_t *, const char *driver_name, const char *,
                      const char *, pappl_pr_driver_data_t *data,
                      ipp_t **attributes, void *) {
  std::string_view name = driver_name;
  int dots_per_inch;
  if (name == drivers[0].name)
    dots_per_inch = 203;
  else if (name == drivers[1].name)
    dots_per_inch = 300;
  else
    return false;

  data->printfile_cb = print_native_file;
  data->rstartjob_cb = start_job;
  data->rstartpage_cb = start_page;
  data->rwriteline_cb = write_line;
  data->rendpage_cb = end_page;
  data->rendjob_cb = end_job;
  data->testpage_cb = write_test_label;

  data->format = kNativeFormat;
  snprintf(data->make_and_model, sizeof data->make_and_model, "%s",
           name == drivers[0].name ? drivers[0].description
                                   : drivers[1].description);
  data->ppm = 30;
  data->kind = PAPPL_KIND_LABEL;
  data->color_supported = static_cast<pappl_color_mode_t>(
      PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_MONOCHROME |
      PAPPL_COLOR_MODE_BI_LEVEL);
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = static_cast<pappl_raster_type_t>(
      PAPPL_PWG_RASTER_TYPE_BLACK_1 | PAPPL_PWG_RASTER_TYPE_BLACK_8 |
      PAPPL_PWG_RASTER_TYPE_SGRAY_8);
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = dots_per_inch;
  data->x_default = data->y_default = dots_per_inch;
  data->left_right = 0;
  data->bottom_top = 0;
  data->borderless = true;
  data->scaling_default = PAPPL_SCALING_FIT;
  fill_dithers(data);
  fill_media(data);
  fill_settings(data, attributes);
  return true;
}

// A document of no format the printer takes ends with that reason, not
// PAPPL's bare "Job aborted.".
bool refuse_unknown(pappl_job_t *job, pappl_device_t *, void *) {
  refuse_document(job,
                  "The document is neither PNG, JPEG, PWG raster nor in the "
                  "printer's language");
  return false;
}

// PAPPL ends a raster stream it cannot read (empty, cut short) before any
// page reaches the driver, and says no more than "Job aborted.": the
// reason is added when the job ends.
void explain_unreadable_raster(pappl_system_t *, pappl_printer_t *,
                               pappl_job_t *job, pappl_event_t event, void *) {
  if (!job || !(event & PAPPL_EVENT_JOB_COMPLETED) ||
      papplJobGetState(job) != IPP_JSTATE_ABORTED)
    return;
  const char *message = papplJobGetMessage(job);
  if (message && *message) return;
  const char *format = papplJobGetFormat(job);
  std::string_view type = format ? format : "";
  if (type == "image/pwg-raster" || type == "image/urf")
    refuse_document(job,
                    "The raster document cannot be read: it is empty "
                    "or cut short");
  else
    refuse_document(job,
                    "The " + std::string(type) + " document cannot be printed");
}

// PAPPL knows PNG, JPEG and raster by their first bytes; the printer's own
// language is known here.
const char *type_of_document(const unsigned char *header, size_t size, void *) {
  return looks_native(header, size) ? kNativeFormat : nullptr;
}

void add_job_filters(pappl_system_t *system, int timeout_seconds) {
  papplSystemSetMIMECallback(system, type_of_document, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kNativeFormat,
                           refuse_unknown, nullptr);
  papplSystemSetEventCallback(system, explain_unreadable_raster, nullptr);
  papplSystemAddMIMEFilter(system, "image/png", "image/pwg-raster", print_png,
                           nullptr);
  papplSystemAddMIMEFilter(system, "image/png", kNativeFormat, print_png,
                           nullptr);
  document_timeout = timeout_seconds > 0 ? timeout_seconds : 1;
  papplSystemAddTimerCallback(system, 0, 1, check_waiting_jobs, nullptr);
}

const char *driver_for_device(const char *, const char *, const char *device_id,
                              void *) {
  if (!device_id) return nullptr;
  cups_option_t *pairs = nullptr;
  int count = papplDeviceParseID(device_id, &pairs);
  const char *maker = cupsGetOption("MFG", count, pairs);
  if (!maker) maker = cupsGetOption("MANUFACTURER", count, pairs);
  const char *model = cupsGetOption("MDL", count, pairs);
  if (!model) model = cupsGetOption("MODEL", count, pairs);
  const char *driver = nullptr;
  if (maker && strcasecmp(maker, "Pelu") == 0)
    driver = model && strstr(model, "300") ? drivers[1].name : drivers[0].name;
  cupsFreeOptions(count, pairs);
  return driver;
}

}  // namespace pelucups
