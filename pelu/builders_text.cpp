// Text in the printer's own fonts: internal "A", downloaded "V" and
// resident TrueType "AT".
#include "pelu.h"

#include "builders.h"
#include "command_text.h"
#include "gather.h"

namespace pelu {

// Formats text commands: two builders each put their fields into one comma-separated line, and the
// exported functions call them inside pelu::gathered, the _S forms with fixed values for the
// fields their callers do not give. A null string, a line break in a string field or a number over
// 9 characters makes send() return -1 before any byte of the line goes out.
int font_text_out(const char *prefix, const char *s1, int n2, int n3, int n4,
                  int n5, int n6, const char *s7, const char *s8) {
  return CommandLine(prefix)
      .text(s1)
      .number(n2)
      .number(n3)
      .number(n4)
      .number(n5)
      .number(n6)
      .text(s7)
      .text(s8)
      .send();
}

// The order of the calls is the order of the fields in the line, so number(n9) has to stay between
// the strings s8 and s10.
int true_type_text_out(const char *s1, int n2, int n3, int n4, int n5, int n6,
                       const char *s7, const char *s8, int n9,
                       const char *s10) {
  return CommandLine("AT")
      .text(s1)
      .number(n2)
      .number(n3)
      .number(n4)
      .number(n5)
      .number(n6)
      .text(s7)
      .text(s8)
      .number(n9)
      .text(s10)
      .send();
}

}  // namespace pelu

int InternalFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8) {
  return pelu::gathered(
      [&] { return pelu::font_text_out("A", s1, n2, n3, n4, n5, n6, s7, s8); });
}

int DownloadFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8) {
  return pelu::gathered(
      [&] { return pelu::font_text_out("V", s1, n2, n3, n4, n5, n6, s7, s8); });
}

int TrueTypeFont_TextOut(const char *s1, int n2, int n3, int n4, int n5, int n6,
                         const char *s7, const char *s8, int n9,
                         const char *s10) {
  return pelu::gathered([&] {
    return pelu::true_type_text_out(s1, n2, n3, n4, n5, n6, s7, s8, n9, s10);
  });
}

// For "10", 20, 30 and "Hi" the line is A10,20,30,1,1,0,0E,Hi.
int InternalFont_TextOut_S(const char *s1, int n2, int n3, const char *s4) {
  return pelu::gathered(
      [&] { return pelu::font_text_out("A", s1, n2, n3, 1, 1, 0, "0E", s4); });
}

int DownloadFont_TextOut_S(const char *s1, int n2, int n3, const char *s4) {
  return pelu::gathered(
      [&] { return pelu::font_text_out("V", s1, n2, n3, 1, 1, 0, "0E", s4); });
}

// s1 goes out twice, as first and eighth field: "F", 20, 30 and "Hi" give
// ATF,20,30,133,133,0,0E,F,0,Hi.
int TrueTypeFont_TextOut_S(const char *s1, int n2, int n3, const char *s4) {
  return pelu::gathered([&] {
    return pelu::true_type_text_out(s1, n2, n3, 133, 133, 0, "0E", s1, 0, s4);
  });
}
