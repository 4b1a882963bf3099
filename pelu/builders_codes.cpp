// Barcodes ("B") and QR codes ("W" and the raw data after it).
#include "pelu.h"

#include "builders.h"
#include "gather.h"
#include "command_text.h"
#include "error.h"
#include "transport.h"

namespace pelu {

// Builds bar code and QR code commands as comma-separated lines, which the exported functions run
// inside pelu::gathered. The first field follows the prefix with no comma. The chains need no
// check per field: the first refusal is kept, later fields are dropped, and send() then returns -1
// with nothing of the line sent.
int bar(const char *s1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
        const char *s9) {
  return pelu::CommandLine("B")
      .text(s1)
      .number(n2)
      .number(n3)
      .number(n4)
      .number(n5)
      .number(n6)
      .number(n7)
      .number(n8)
      .text(s9)
      .send();
}

int bar_qrcode(int n1, int n2, int n3, int n4, const char *s5, int n6, int n7,
               int count, int n9, const char *data) {
  // A negative count would become a huge length.
  if (count < 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "QR code data length is negative: %d",
                count);
  }
  // A null pointer is accepted with a count of 0, as there are no bytes to read.
  if (data == nullptr && count > 0) {
    return fail(PELU_ERR_BAD_ARGUMENT, "QR code data is a null pointer");
  }
  const int sent = pelu::CommandLine("W")
                       .number(n1)
                       .number(n2)
                       .number(n3)
                       .number(n4)
                       .text(s5)
                       .number(n6)
                       .number(n7)
                       .number(count)
                       .number(n9)
                       .send();
  // Data without their line would reach the printer as commands.
  if (sent == -1) return -1;
  // The data bypass CommandLine, so CR, LF and NUL bytes may occur in them; the count field in the
  // line gives their length.
  return send_bytes(data, static_cast<std::size_t>(count));
}

}  // namespace pelu

int Bar(const char *s1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
        const char *s9) {
  return pelu::gathered(
      [&] { return pelu::bar(s1, n2, n3, n4, n5, n6, n7, n8, s9); });
}

// For "10", 20, 30 and "123" the line is B10,20,30,2,6,80,0,1,123.
int Bar_S(const char *s1, int n2, int n3, const char *s4) {
  return pelu::gathered(
      [&] { return pelu::bar(s1, n2, n3, 2, 6, 80, 0, 1, s4); });
}

int Bar_QRcode(int n1, int n2, int n3, int n4, const char *s5, int n6, int n7,
               int count, int n9, const char *data) {
  return pelu::gathered([&] {
    return pelu::bar_qrcode(n1, n2, n3, n4, s5, n6, n7, count, n9, data);
  });
}

// For 10, 20 and 4 bytes the line is W10,20,5,2,M,8,5,4,0, followed by those bytes.
int Bar_QRcode_S(int n1, int n2, int count, const char *data) {
  return pelu::gathered([&] {
    return pelu::bar_qrcode(n1, n2, 5, 2, "M", 8, 5, count, 0, data);
  });
}
