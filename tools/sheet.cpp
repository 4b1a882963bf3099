/*
 * Writes a batch of labels either as one PDF with a page per label or as numbered PNG files.
 * render asks the engine for each label's PNG; write_pdf draws it through Cairo, whose output
 * comes back through write_to_file, while write_pngs stores the bytes as they are. Both write into
 * PendingFile objects, which must be finished and then committed before the final name appears. An
 * exception before that removes the temporary files.
 */
#include "sheet.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine.h"
#include "failure.h"
#include "progress.h"
#include "quote.h"

namespace pelu::cli {
namespace {

using label::escaped;

constexpr double kPointsPerInch = 72.0;

std::string shown(const std::string &path) {
  return "'" + escaped(path, 256) + "'";
}

// -o row-%03d.png: the text around one number conversion.
struct FilePattern {
  std::string before;
  int width = 0;  // zero-padded to this many digits
  std::string after;

  // The width is a minimum: with %03d, 7 becomes 007 and 1234 stays 1234.
  std::string numbered(std::size_t number) const {
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(width))
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return before + digits + after;
  }
};

// The pattern, or nothing when `output` has no conversion, or another
// than %d, %0Nd and %%.
std::optional<FilePattern> file_pattern(const std::string &output) {
  FilePattern pattern;
  // Literal text goes to before until the conversion is met, then to after. For row-%03d.png that
  // gives "row-", width 3 and ".png".
  std::string *part = &pattern.before;
  bool converted = false;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '%') {
      *part += output[i];
      continue;
    }
    if (i + 1 < output.size() && output[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    // Digits count as a width only after a 0, so %5d stops at the 5 and is refused below.
    if (end < output.size() && output[end] == '0') {
      while (++end < output.size() && output[end] >= '0' && output[end] <= '9')
        pattern.width = pattern.width * 10 + (output[end] - '0');
    }
    // Refuses a second conversion, a % that ends the name, any letter but d, and widths above 9.
    if (converted || end >= output.size() || output[end] != 'd' ||
        pattern.width > 9)
      return std::nullopt;
    converted = true;
    part = &pattern.after;
    // i now stands on the d, and the loop's increment steps past it.
    i = end;
  }
  if (!converted) return std::nullopt;
  return pattern;
}

// A bare ".pdf" is not enough, and mixed case such as ".Pdf" does not count.
bool is_pdf(const std::string &output) {
  return output.size() > 4 &&
         (output.ends_with(".pdf") || output.ends_with(".PDF"));
}

// umask can be read only by setting it, so the old mask is put back at once. With a mask of 022 a
// new file gets mode 0644.
mode_t process_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A file written under a hidden name beside its final one, renamed to it
// by commit and removed otherwise.
class PendingFile {
 public:
  explicit PendingFile(std::string final_path) : final_(std::move(final_path)) {
    std::filesystem::path path(final_);
    // The temporary file shares the final one's directory because rename cannot cross file
    // systems. mkostemp replaces the X's in place, so temporary_ then holds the real name.
    temporary_ =
        (path.parent_path() / ("." + path.filename().string() + ".XXXXXX"))
            .string();
    descriptor_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (descriptor_ < 0) throw_failure(errno);
    // mkostemp makes the file the owner's alone; the output is as open as
    // any file the user creates.
    if (::fchmod(descriptor_, 0666 & ~process_umask()) != 0) {
      const int error = errno;
      // The destructor does not run when a constructor throws, so the file is removed here. errno
      // was saved first because close and unlink may change it.
      discard();
      throw_failure(error);
    }
  }
  ~PendingFile() {
    if (!committed_) discard();
  }
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  // Goes on after a partial write and retries an interrupted one. A failure is also kept in
  // error_, so finish throws it even if the caller ignores the result.
  bool write(const unsigned char *bytes, std::size_t length) {
    while (length > 0) {
      const ssize_t written = ::write(descriptor_, bytes, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return fail();
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
    return true;
  }
  // Closing can report a late write error, so it is checked before commit. An earlier write error
  // takes precedence.
  void finish() {
    if (::close(descriptor_) != 0 && error_ == 0) error_ = errno;
    descriptor_ = -1;
    if (error_ != 0) throw_failure(error_);
  }
  // rename replaces an existing file in one step. If it fails, committed_ stays false and the
  // destructor removes the temporary file.
  void commit() {
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) throw_failure(errno);
    committed_ = true;
  }

 private:
  [[noreturn]] void throw_failure(int error) const {
    throw PrinterError("cannot write " + shown(final_) + ": " +
                       std::strerror(error));
  }
  void discard() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    ::unlink(temporary_.c_str());
  }

  bool fail() {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  }

  std::string final_;
  std::string temporary_;
  int descriptor_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

struct SurfaceDestroy {
  void operator()(cairo_surface_t *surface) const {
    cairo_surface_destroy(surface);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;
struct ContextDestroy {
  void operator()(cairo_t *context) const { cairo_destroy(context); }
};
using Context = std::unique_ptr<cairo_t, ContextDestroy>;

cairo_status_t write_to_file(void *file, const unsigned char *bytes,
                             unsigned length) {
  return static_cast<PendingFile *>(file)->write(bytes, length)
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

struct PngBytes {
  std::string_view rest;
};

// Cairo expects exactly length bytes, so a shorter rest is an error and not a partial read.
cairo_status_t read_png(void *source, unsigned char *into, unsigned length) {
  auto &bytes = *static_cast<PngBytes *>(source);
  if (bytes.rest.size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(into, bytes.rest.data(), length);
  bytes.rest.remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

std::string label_number(std::size_t number, std::size_t total) {
  return "label " + std::to_string(number) + " of " + std::to_string(total);
}

// One label drawn by the emulator's renderer.
struct Rendered {
  // png is a view of bytes obtained from this preview, so the two are kept together.
  PreviewHandle preview;
  std::string_view png;
  double width_pt;
  double length_pt;
  double scale;  // points per dot
};

// A label's CSV row is counted from the header, row 1.
Rendered render(const Batch &batch, std::size_t index) {
  pelu_label *label = batch.label_at(index);
  PreviewHandle preview(pelu_label_render(label));
  if (!preview)
    throw_engine_failure(
        "cannot render " + label_number(index + 1, batch.count) + " (" +
        escaped(batch.csv, 256) + " row " + std::to_string(index + 2) + "): ");
  std::size_t length = 0;
  const unsigned char *png = pelu_label_preview_png(preview.get(), &length);
  // At 203 dpi a label 812 dots wide becomes 812 * 72 / 203 = 288 points.
  const double scale = kPointsPerInch / pelu_label_dpi(label);
  return {std::move(preview),
          {reinterpret_cast<const char *>(png), length},
          pelu_label_width_dots(label) * scale,
          pelu_label_length_dots(label) * scale,
          scale};
}

// Cairo records errors in its objects instead of returning them, so callers ask for the status
// after a group of calls.
void check_cairo(cairo_status_t status, const std::string &output) {
  if (status == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (status != CAIRO_STATUS_SUCCESS)
    throw PrinterError("cannot write " + shown(output) + ": " +
                       cairo_status_to_string(status));
}

// The label's image on a page of its size; the dots stay sharp squares.
void draw_page(cairo_surface_t *pdf, const Rendered &label,
               const std::string &output) {
  PngBytes bytes{label.png};
  Surface image(cairo_image_surface_create_from_png_stream(read_png, &bytes));
  check_cairo(cairo_surface_status(image.get()), output);
  // The size must be set before anything is drawn on the page.
  cairo_pdf_surface_set_size(pdf, label.width_pt, label.length_pt);
  Context context(cairo_create(pdf));
  // After scaling, one unit is one dot, so each image pixel covers exactly one dot.
  cairo_scale(context.get(), label.scale, label.scale);
  cairo_set_source_surface(context.get(), image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(context.get()),
                           CAIRO_FILTER_NEAREST);
  cairo_paint(context.get());
  // Ends this page; without it the next label would be drawn over this one.
  cairo_show_page(context.get());
  check_cairo(cairo_status(context.get()), output);
}

void write_pdf(const Batch &batch, const std::string &output,
               Progress &progress) {
  // Declared before the surface so that it outlives it: Cairo may still write through it while the
  // surface is being destroyed.
  PendingFile file(output);
  {
    // The first page's size is set again by each page.
    Surface pdf(
        cairo_pdf_surface_create_for_stream(write_to_file, &file, 72, 72));
    check_cairo(cairo_surface_status(pdf.get()), output);
    for (std::size_t index = 0; index < batch.count; ++index) {
      draw_page(pdf.get(), render(batch, index), output);
      progress.step();
    }
    // Writes out the rest of the PDF, so the status is asked once more before the file is closed.
    cairo_surface_finish(pdf.get());
    check_cairo(cairo_surface_status(pdf.get()), output);
  }
  file.finish();
  file.commit();
}

void write_pngs(const Batch &batch, const FilePattern &pattern,
                Progress &progress) {
  // Files are committed only after every label has been rendered and written, so a failure at
  // label 7 leaves none of the first six under its final name.
  std::vector<std::unique_ptr<PendingFile>> files;
  for (std::size_t index = 0; index < batch.count; ++index) {
    const Rendered label = render(batch, index);
    files.push_back(std::make_unique<PendingFile>(pattern.numbered(index + 1)));
    files.back()->write(
        reinterpret_cast<const unsigned char *>(label.png.data()),
        label.png.size());
    // Closing each file here keeps a long batch from holding a descriptor per label.
    files.back()->finish();
    progress.step();
  }
  for (const auto &file : files) file->commit();
}

}  // namespace

void check_sheet_output(const std::string &output) {
  if (is_pdf(output) || file_pattern(output)) return;
  throw UsageError("-o " + label::in_quotes(output) +
                   ": with --csv give a PDF (sheet.pdf) or a PNG name with "
                   "the label's number as %d or %03d (row-%03d.png)");
}

void write_sheet(const Batch &batch, const std::string &output, bool quiet) {
  Progress progress(batch.count, true, quiet);
  if (is_pdf(output)) {
    write_pdf(batch, output, progress);
  } else {
    // Relies on check_sheet_output having accepted output; otherwise the pattern would be empty
    // here.
    write_pngs(batch, *file_pattern(output), progress);
  }
  progress.finish(output, "written to");
}

}  // namespace pelu::cli
