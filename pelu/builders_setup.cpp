// The label setup command: three lines, each ended by a lone CR.
#include "pelu.h"

#include "command_text.h"
#include "gather.h"
#include "transport.h"

#include <initializer_list>

namespace {

using QLine = pelu::ShortLine<12>;  // "^Q" and up to 9 chars
using HLine = pelu::ShortLine<5>;   // "^H" and up to 2 chars

QLine q_line(int label_length_mm, int q_form, int q_second, int q_third) {
  QLine line("^Q");
  line.number(label_length_mm);
  if (q_form == 1) {
    line.number(0).number(q_third);
  } else {
    line.number(q_second);
  }
  return line;
}

// '0' plus the value, taken modulo 256: 0 to 9 give the digits.
char s_digit(int s_value) {
  return static_cast<char>(static_cast<unsigned char>(
      static_cast<unsigned>('0') + static_cast<unsigned>(s_value)));
}

int send_s_line(int s_value) {
  for (char byte : {'^', 'S', s_digit(s_value), '\r'}) {
    if (pelu::send_byte(byte) == -1) return -1;
  }
  return 1;
}

int send_setup(int label_length_mm, int h_value, int s_value, int q_form,
               int q_second, int q_third) {
  const QLine q = q_line(label_length_mm, q_form, q_second, q_third);
  HLine h("^H");
  h.number(h_value);
  // Both numbered lines are checked before the first byte goes out.
  if (q.refused()) return q.report_refusal();
  if (h.refused()) return h.report_refusal();
  if (q.send() == -1 || h.send() == -1) return -1;
  return send_s_line(s_value);
}

}  // namespace

int setup(int label_length_mm, int h_value, int s_value, int q_form,
          int q_second, int q_third) {
  return pelu::gathered([&] {
    return send_setup(label_length_mm, h_value, s_value, q_form, q_second,
                      q_third);
  });
}
