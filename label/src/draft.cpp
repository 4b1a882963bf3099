#include "draft.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "errors.h"
#include "pelu.h"

namespace pelu::label {
namespace {

bool sent(int result) {
  return result != -1;
}

bool draw(const Line &line) {
  return sent(line.vertical
                  ? DrawVerLine(line.x, line.y, line.length, line.thickness)
                  : DrawHorLine(line.x, line.y, line.length, line.thickness));
}

bool draw(const Box &box) {
  // A line as thick as the box is high covers the box exactly.
  if (box.filled) return sent(DrawHorLine(box.x, box.y, box.width, box.height));
  int inner = box.height - 2 * box.thickness;
  return sent(DrawHorLine(box.x, box.y, box.width, box.thickness)) &&
         sent(DrawHorLine(box.x, box.y + box.height - box.thickness, box.width,
                          box.thickness)) &&
         sent(
             DrawVerLine(box.x, box.y + box.thickness, inner, box.thickness)) &&
         sent(DrawVerLine(box.x + box.width - box.thickness,
                          box.y + box.thickness, inner, box.thickness));
}

bool draw(const PrinterText &text) {
  std::string rotation(1, static_cast<char>('0' + text.quarter_turns));
  return sent(InternalFont_TextOut(text.font.c_str(), text.x, text.y,
                                   text.scale_x, text.scale_y, text.gap,
                                   rotation.c_str(), text.latin1.c_str()));
}

bool draw(const TrueTypeText &text) {
  if (text.needs_wide)
    return sent(ecTextOutRW(text.x, text.y, text.height_dots,
                            text.font_path.c_str(), text.wide.c_str(),
                            text.width_dots, text.degrees));
  return sent(ecTextOutR(text.x, text.y, text.height_dots,
                         text.font_path.c_str(), text.latin1.c_str(),
                         text.width_dots, text.degrees));
}

bool draw(const Barcode &barcode) {
  return sent(Bar(barcode.printer_code.c_str(), barcode.x, barcode.y,
                  barcode.narrow, barcode.wide, barcode.height,
                  barcode.quarter_turns, barcode.readable ? 1 : 0,
                  barcode.data.c_str()));
}

bool draw(const QrCode &qr) {
  // Byte mode (5) of model 2 (2), as the short form sends.
  return sent(Bar_QRcode(qr.x, qr.y, 5, 2, qr.level.c_str(), qr.mask, qr.module,
                         static_cast<int>(qr.data.size()), qr.quarter_turns,
                         qr.data.c_str()));
}

bool draw(const Image &image) {
  const Bitmap &bitmap = *image.bitmap;
  return sent(
      Qprint(image.x, image.y, bitmap.bits.data(), bitmap.width, bitmap.rows));
}

bool send_copy(const Label &label) {
  if (!sent(setup(label.length_mm(), label.heat, label.speed, 0, label.gap_mm,
                  0)))
    return false;
  for (const Element &element : label.elements) {
    if (!std::visit([](const auto &item) { return draw(item); }, element))
      return false;
  }
  return sent(sendcommand("E"));
}

// The library's resolution while a label is drafted, the caller's again
// afterwards.
class Resolution {
 public:
  explicit Resolution(int label_dpi) : previous_(dpi) { dpi = label_dpi; }
  ~Resolution() { dpi = previous_; }
  Resolution(const Resolution &) = delete;
  Resolution &operator=(const Resolution &) = delete;

 private:
  int previous_;
};

bool send_label(const Label &label) {
  // The text-out calls size their points at this resolution, so a size in
  // dots comes out as that many printer dots.
  Resolution resolution(label.dpi);
  for (int copy = 0; copy < label.copies; ++copy) {
    if (!send_copy(label)) return false;
  }
  return true;
}

// A printer record whose route is a memory file: what the library sends
// there is read back as the label's stream.
class Draft {
 public:
  Draft()
      : record_(pelu_printer_new()),
        memory_{memfd_create("pelu-label", MFD_CLOEXEC)} {
    if (!record_ || memory_.get() < 0)
      throw SystemError(std::string("cannot set up the label stream: ") +
                        std::strerror(errno));
    Selected selected(record_.get());
    pelu_set_descriptor(memory_.get());
    nowConn = PELU_CONN_FD;
    // Each call's bytes go into the memory file in one write.
    pelu_set_gather(1);
  }

  bool build(const Label &label, std::size_t &length, std::string &problem) {
    // Written over from the start: the file keeps its pages for the next
    // label, and only what this label wrote is read back.
    lseek(memory_.get(), 0, SEEK_SET);
    Selected selected(record_.get());
    pelu_clear_error();
    if (!send_label(label)) {
      problem = library_reason();
      return false;
    }
    off_t end = lseek(memory_.get(), 0, SEEK_CUR);
    length = end > 0 ? static_cast<std::size_t>(end) : 0;
    return true;
  }

  // The first `length` bytes of what the last build wrote.
  bool read_back(char *buffer, std::size_t length, std::string &problem) const {
    size_t done = 0;
    while (done < length) {
      ssize_t count = pread(memory_.get(), buffer + done, length - done,
                            static_cast<off_t>(done));
      if (count <= 0) {
        problem = std::string("cannot read the label stream back: ") +
                  std::strerror(errno);
        return false;
      }
      done += static_cast<size_t>(count);
    }
    return true;
  }

 private:
  // The draft's record is current while alive; the process's own one, the
  // connection's, again afterwards.
  struct Selected {
    explicit Selected(pelu_printer *record) { pelu_printer_select(record); }
    ~Selected() { pelu_printer_select(nullptr); }
  };

  static std::string library_reason() {
    return pelu_last_error() != PELU_ERR_NONE
               ? std::string(pelu_error_message())
               : std::string("the library refused it");
  }

  struct RecordFree {
    void operator()(pelu_printer *record) const { pelu_printer_free(record); }
  };
  class Descriptor {
   public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
      if (descriptor_ >= 0) close(descriptor_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return descriptor_; }

   private:
    int descriptor_;
  };

  std::unique_ptr<pelu_printer, RecordFree> record_;
  Descriptor memory_;
};

Draft &the_draft() {
  static Draft draft;
  return draft;
}

}  // namespace

bool draft_label(const Label &label, std::size_t &length,
                 std::string &problem) {
  return the_draft().build(label, length, problem);
}

bool drafted_bytes(char *buffer, std::size_t length, std::string &problem) {
  return the_draft().read_back(buffer, length, problem);
}

bool draft_label(const Label &label, std::string &stream,
                 std::string &problem) {
  std::size_t length = 0;
  if (!draft_label(label, length, problem)) return false;
  stream.resize(length);
  return drafted_bytes(stream.data(), length, problem);
}

}  // namespace pelu::label
