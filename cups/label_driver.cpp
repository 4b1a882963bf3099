/*
 * Sends PAPPL jobs to label printers through libpelu. fill_driver_data hands PAPPL the callbacks,
 * media and settings. In a raster job start_job makes a JobState, start_page opens a LabelPage in
 * it, write_line feeds that page, end_page completes it, and end_job drains the bridge and frees
 * the state. Native files skip the page steps and use a bridge of their own. A LibraryRoute is
 * held only inside a callback, not between callbacks, so jobs of several printers can take turns
 * on libpelu's single connection.
 */
#include "label_driver.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "device_bridge.h"
#include "label_stream.h"
#include "pelu.h"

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
    "oe_2x1-label_2x1in",     "oe_2.25x1.25-label_2.25x1.25in",
    "oe_2x2-label_2x2in",     "oe_3x1-label_3x1in",
    "oe_3x2-label_3x2in",     "oe_4x1-label_4x1in",
    "oe_4x2-label_4x2in",     "oe_4x3-label_4x3in",
    "oe_4x4-label_4x4in",     "oe_4x6-label_4x6in",
    "oe_4x8-label_4x8in",     "om_50x25mm_50x25mm",
    "om_50x30mm_50x30mm",     "om_60x40mm_60x40mm",
    "om_100x50mm_100x50mm",   "om_100x100mm_100x100mm",
    "om_100x150mm_100x150mm", "roll_max_4.1x39.37in",
    "roll_min_0.75x0.25in",
};
// Has to stay a size name that pwgMediaForPWG understands, because fill_media reads the default
// width and length from the result.
constexpr const char *kDefaultMedia = "oe_4x6-label_4x6in";

// What one job holds between PAPPL's callbacks.
struct JobState {
  explicit JobState(pappl_device_t *device) : bridge(device) {}
  DeviceBridge bridge;
  // Empty between pages and for a page that starts after a cancel; write_line and end_page then do
  // nothing and report success.
  std::optional<LabelPage> page;
};

JobState *state_of(pappl_job_t *job) {
  return static_cast<JobState *>(papplJobGetData(job));
}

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

bool start_job(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *device) {
  try {
    // The job data owns the state from here until end_job takes it back. The bridge's constructor
    // can throw, and the exception is caught here because PAPPL's C code cannot handle it.
    papplJobSetData(job, new JobState(device));
    return true;
  } catch (const std::exception &error) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot start the job: %s",
                error.what());
    return false;
  }
}

// Once a job is cancelled no label starts: PAPPL still hands over the
// remaining pages of the document.
bool start_page(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *,
                unsigned page_number) {
  JobState *state = state_of(job);
  // Returning true without making a page lets PAPPL run through the remaining pages while nothing
  // is sent for them.
  if (papplJobIsCanceled(job)) return true;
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
  // begin() sends the setup commands at once, so the route must already be in place. It also keeps
  // other jobs off the connection until this callback returns.
  LibraryRoute route(state->bridge);
  return state->page->begin(settings);
}

// Rows after a cancel are dropped, so the label ends at the end of its page
// with every graphic sent whole.
bool write_line(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *,
                unsigned, const unsigned char *line) {
  JobState *state = state_of(job);
  if (!state->page || papplJobIsCanceled(job)) return true;
  LibraryRoute route(state->bridge);
  return state->page->add_row(line);
}

bool end_page(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *,
              unsigned) {
  JobState *state = state_of(job);
  if (!state->page) return true;
  LibraryRoute route(state->bridge);
  // Runs after a cancel as well: the rows gathered so far and the closing command still go out, so
  // the printer is not left inside an unfinished label.
  bool sent = state->page->end();
  state->page.reset();
  return sent;
}

bool end_job(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  // Taking ownership first frees the state on return whether or not finish() succeeds. The job's
  // pointer is cleared so that it does not outlive the object.
  std::unique_ptr<JobState> state(state_of(job));
  papplJobSetData(job, nullptr);
  return state && state->bridge.finish();
}

// A job already in the printer's language goes out byte for byte.
bool print_native_file(pappl_job_t *job, pappl_pr_options_t *,
                       pappl_device_t *device) {
  int file = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot open the document: %s",
                strerror(errno));
    return false;
  }
  bool sent = true;
  try {
    DeviceBridge bridge(device);
    std::vector<char> block(64 * 1024);
    ssize_t count;
    // A cancel takes effect between blocks of 64 KiB. The route lasts for one block, which gives
    // other printers' jobs a chance to send in between.
    while (sent && !papplJobIsCanceled(job) &&
           (count = read(file, block.data(), block.size())) > 0) {
      LibraryRoute route(bridge);
      sent = sendbuf(block.data(), static_cast<size_t>(count)) == 1;
    }
    // finish() stands on the left so that it runs even after a failed send. Its result counts too:
    // sendbuf succeeding only means that the bridge's socket took the bytes, not that the device
    // did.
    sent = bridge.finish() && sent;
  } catch (const std::exception &error) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot send the job: %s",
                error.what());
    sent = false;
  }
  close(file);
  return sent;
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
  // An unknown name returns false before data or attributes are touched.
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
  // LabelPage expects packed 1-bit rows, eight dots to a byte, so pages are asked for in that form
  // whatever the client sends.
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_BLACK_1;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = dots_per_inch;
  data->x_default = data->y_default = dots_per_inch;
  data->left_right = 0;
  data->bottom_top = 0;
  data->borderless = true;
  fill_dithers(data);
  fill_media(data);
  fill_settings(data, attributes);
  return true;
}

}  // namespace pelucups
