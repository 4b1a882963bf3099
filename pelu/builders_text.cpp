// Text in the printer's own fonts: internal "A", downloaded "V" and
// resident TrueType "AT".
#include "pelu.h"

#include "builders.h"
#include "command_text.h"
#include "gather.h"

namespace pelu {

// Fields are joined by commas, but none follows the prefix: "A" with font "C", 10, 20, 1, 1, 0,
// "0E" and "Hi" gives "AC,10,20,1,1,0,0E,Hi". The first null pointer, line break, number over 9
// characters or overflow past 299 characters refuses the whole line, so the result is -1 and no
// byte goes out.
int font_text_out(const char *prefix, const char *font, int x, int y,
                  int across, int down, int gap, const char *rotation,
                  const char *text) {
  return CommandLine(prefix)
      .text(font)
      .number(x)
      .number(y)
      .number(across)
      .number(down)
      .number(gap)
      .text(rotation)
      .text(text)
      .send();
}

// The number field sits between name and text, so the order of the chain is the wire format. Each
// number passes through the exported strtemp, which ends up holding the text of the last one.
int true_type_text_out(const char *font, int x, int y, int width, int height,
                       int gap, const char *rotation, const char *name,
                       int number, const char *text) {
  return CommandLine("AT")
      .text(font)
      .number(x)
      .number(y)
      .number(width)
      .number(height)
      .number(gap)
      .text(rotation)
      .text(name)
      .number(number)
      .text(text)
      .send();
}

}  // namespace pelu

int InternalFont_TextOut(const char *font, int x, int y, int across, int down,
                         int gap, const char *rotation, const char *text) {
  // With gathering on, the line waits in the buffer until the scope ends, and a failure of that
  // final send turns the result into -1.
  return pelu::gathered([&] {
    return pelu::font_text_out("A", font, x, y, across, down, gap, rotation,
                               text);
  });
}

int DownloadFont_TextOut(const char *font, int x, int y, int across, int down,
                         int gap, const char *rotation, const char *text) {
  return pelu::gathered([&] {
    return pelu::font_text_out("V", font, x, y, across, down, gap, rotation,
                               text);
  });
}

int TrueTypeFont_TextOut(const char *font, int x, int y, int width, int height,
                         int gap, const char *rotation, const char *name,
                         int number, const char *text) {
  return pelu::gathered([&] {
    return pelu::true_type_text_out(font, x, y, width, height, gap, rotation,
                                    name, number, text);
  });
}

int InternalFont_TextOut_S(const char *font, int x, int y, const char *text) {
  return pelu::gathered([&] {
    // Scale 1 by 1, gap 0 and rotation "0E" are fixed here.
    return pelu::font_text_out("A", font, x, y, 1, 1, 0, "0E", text);
  });
}

int DownloadFont_TextOut_S(const char *font, int x, int y, const char *text) {
  return pelu::gathered([&] {
    return pelu::font_text_out("V", font, x, y, 1, 1, 0, "0E", text);
  });
}

// The font's own name goes in the name field.
int TrueTypeFont_TextOut_S(const char *font, int x, int y, const char *text) {
  return pelu::gathered([&] {
    // Because font is sent twice, its length counts twice towards the 299 characters.
    return pelu::true_type_text_out(font, x, y, 133, 133, 0, "0E", font, 0,
                                    text);
  });
}
