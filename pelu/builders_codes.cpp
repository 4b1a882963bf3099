// Barcodes ("B") and QR codes ("W" and the raw data after it).
#include "pelu.h"

#include "builders.h"
#include "gather.h"
#include "command_text.h"
#include "error.h"
#include "transport.h"

namespace pelu {

// The order of the calls is the order of the fields in the command, so it must not change. The
// result is whatever send() returns.
int bar(const char *symbology, int x, int y, int narrow, int wide, int height,
        int rotation, int readable, const char *data) {
  return CommandLine("B")
      .text(symbology)
      .number(x)
      .number(y)
      .number(narrow)
      .number(wide)
      .number(height)
      .number(rotation)
      .number(readable)
      .text(data)
      .send();
}

// Sends two things in turn: the "W" line, which announces `count`, then that many bytes of data.
int bar_qrcode(int x, int y, int mode, int type, const char *level, int mask,
               int module, int count, int rotation, const char *data) {
  // A negative count would become a huge length.
  if (count < 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "QR code data length is negative: %d",
                count);
  }
  // Null is accepted when the count is 0, as no byte is then read from it.
  if (data == nullptr && count > 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "QR code data is a null pointer");
  }
  const int sent = CommandLine("W")
                       .number(x)
                       .number(y)
                       .number(mode)
                       .number(type)
                       .text(level)
                       .number(mask)
                       .number(module)
                       .number(count)
                       .number(rotation)
                       .send();
  // Data without their line would reach the printer as commands.
  if (sent == -1) return -1;
  // Goes by the count and not by a terminator, so the data may hold zero bytes. The cast is sound
  // because negative counts were turned away above.
  return send_bytes(data, static_cast<std::size_t>(count));
}

}  // namespace pelu

int Bar(const char *symbology, int x, int y, int narrow, int wide, int height,
        int rotation, int readable, const char *data) {
  return pelu::gathered([&] {
    return pelu::bar(symbology, x, y, narrow, wide, height, rotation, readable,
                     data);
  });
}

// Short form with fixed settings: narrow 2, wide 6, height 80, rotation 0 and readable 1.
int Bar_S(const char *symbology, int x, int y, const char *data) {
  return pelu::gathered(
      [&] { return pelu::bar(symbology, x, y, 2, 6, 80, 0, 1, data); });
}

// The line and its data are both sent within one gathered call, so they stay together in whatever
// that wrapper does.
int Bar_QRcode(int x, int y, int mode, int type, const char *level, int mask,
               int module, int count, int rotation, const char *data) {
  return pelu::gathered([&] {
    return pelu::bar_qrcode(x, y, mode, type, level, mask, module, count,
                            rotation, data);
  });
}

// Short form with mode 5, type 2, level "M", mask 8, module 5 and rotation 0. The count comes
// before the data here, and the checks on both are those of bar_qrcode.
int Bar_QRcode_S(int x, int y, int count, const char *data) {
  return pelu::gathered(
      [&] { return pelu::bar_qrcode(x, y, 5, 2, "M", 8, 5, count, 0, data); });
}
