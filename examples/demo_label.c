/*
 * demo_label - prints one shipping label through libpelu.so.1 over TCP.
 *
 *   demo_label [HOST [PORT [FONT.ttf]]]
 *
 * HOST and PORT default to 127.0.0.1 and 9100, where pelu-emu listens;
 * FONT.ttf defaults to DejaVu Sans. The label is 104 x 76 mm at 203 dpi:
 * a frame, printer-font text, host-rendered TrueType text (one line of it
 * turned by 90 degrees), a Code 128 barcode, a QR code whose data hold NUL
 * bytes and a small bitmap. Then the printer's status is read back.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelu.h"

#define LOGO_SIZE 32
#define LOGO_BYTES_PER_ROW (LOGO_SIZE / 8)

/* A 32 x 32 "this way up" mark: a box with an arrow pointing up. */
static void make_logo(unsigned char *bits) {
  int x, y;
  memset(bits, 0, LOGO_BYTES_PER_ROW * LOGO_SIZE);
  for (y = 0; y < LOGO_SIZE; ++y) {
    for (x = 0; x < LOGO_SIZE; ++x) {
      int edge = x < 2 || y < 2 || x >= LOGO_SIZE - 2 || y >= LOGO_SIZE - 2;
      int shaft = x >= 14 && x < 18 && y >= 12 && y < 27;
      int head =
          y >= 5 && y < 13 && x >= 16 - (y - 5) - 1 && x <= 15 + (y - 5) + 1;
      if (edge || shaft || head)
        bits[y * LOGO_BYTES_PER_ROW + x / 8] |=
            (unsigned char)(0x80 >> (x % 8));
    }
  }
}

static int check(int result, const char *what) {
  if (result == -1) fprintf(stderr, "demo_label: %s failed\n", what);
  return result == -1;
}

static int draw_frame(void) {
  int failed = 0;
  failed |= check(DrawHorLine(10, 10, 811, 4), "top line");
  failed |= check(DrawHorLine(10, 593, 811, 4), "bottom line");
  failed |= check(DrawVerLine(10, 10, 587, 4), "left line");
  failed |= check(DrawVerLine(817, 10, 587, 4), "right line");
  failed |= check(DrawHorLine(10, 140, 811, 2), "first divider");
  failed |= check(DrawHorLine(10, 396, 811, 2), "second divider");
  return failed;
}

static int draw_addresses(const char *font) {
  int failed = 0;
  failed |= check(
      InternalFont_TextOut_S("2", 30, 28, "FROM: PELU DEMO WAREHOUSE, DOCK 7"),
      "sender text");
  failed |= check(ecTextOut(30, 60, 56, font, "SHIP TO"), "heading");
  failed |= check(InternalFont_TextOut_S("4", 30, 160, "Ada Lovelace"), "name");
  failed |=
      check(InternalFont_TextOut_S("4", 30, 196, "12 Analytical Engine Road"),
            "street");
  failed |=
      check(InternalFont_TextOut_S("4", 30, 232, "London NW1 2AB"), "town");
  failed |=
      check(InternalFont_TextOut("3", 30, 290, 2, 2, 0, "0E", "PARCEL 1 OF 1"),
            "parcel line");
  failed |=
      check(ecTextOutR(730, 160, 44, font, "PRIORITY", 44, 90), "turned text");
  return failed;
}

static int draw_codes(void) {
  /* Binary-safe QR data: the NUL bytes travel as data. */
  static const char qr_data[] = "PELU\0DEMO\0ORDER 0001\0END";
  int failed = 0;
  unsigned char logo[LOGO_BYTES_PER_ROW * LOGO_SIZE];
  failed |= check(Bar_S("E", 30, 420, "PELU-0001-2026"), "barcode");
  failed |= check(Bar_QRcode_S(640, 420, (int)sizeof qr_data - 1, qr_data),
                  "QR code");
  make_logo(logo);
  failed |= check(Qprint(770, 28, logo, LOGO_SIZE, LOGO_SIZE), "bitmap");
  return failed;
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  int port = argc > 2 ? atoi(argv[2]) : 9100;
  const char *font =
      argc > 3 ? argv[3] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  char status[256];
  int failed = 0;

  WgSocket();
  if (!Open(host, port)) {
    fprintf(stderr, "demo_label: cannot connect to %s:%d\n", host, port);
    De_WgSocket();
    return 1;
  }
  dpi = 203; /* render host text at the printer's resolution */

  failed |= check(setup(76, 10, 3, 0, 3, 0), "setup");
  failed |= draw_frame();
  failed |= draw_addresses(font);
  failed |= draw_codes();
  failed |= check(sendcommand("E"), "end of label");

  /* The emulator answers its status query with one short line. */
  failed |= check(sendcommand("~S"), "status query");
  memset(status, 0, sizeof status);
  if (RcvBuf(status, sizeof status - 1) > 0) {
    status[strcspn(status, "\r\n")] = '\0';
    printf("printer status: %s\n", status);
  } else {
    fprintf(stderr, "demo_label: no status reply\n");
    failed = 1;
  }

  Close();
  De_WgSocket();
  return failed ? 1 : 0;
}
