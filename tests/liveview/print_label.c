/*
 * print_label - prints one label through libpelu.so.1 over TCP, for the
 * browser test of the live view.
 *
 *   print_label HOST PORT good|malformed
 *
 * "good" draws a frame, printer-font text, a Code 128 barcode, a QR code
 * and a small bitmap; "malformed" adds a line the printer does not know
 * and EAN-13 data with letters, which the emulator skips with warnings.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelu.h"

#define MARK_SIZE 24

static int failed(int result, const char *what) {
  if (result == -1) fprintf(stderr, "print_label: %s failed\n", what);
  return result == -1;
}

static int print_good(void) {
  static const char qr_data[] = "LIVE VIEW 0001";
  unsigned char mark[MARK_SIZE / 8 * MARK_SIZE];
  int bad = 0;
  memset(mark, 0xff, sizeof mark); /* a filled square */
  bad |= failed(setup(50, 10, 3, 0, 3, 0), "setup");
  bad |= failed(DrawHorLine(10, 10, 600, 4), "top line");
  bad |= failed(InternalFont_TextOut_S("4", 30, 40, "LIVE VIEW"), "text");
  bad |= failed(Bar_S("E", 30, 110, "PELU-LIVE-1"), "barcode");
  bad |= failed(Bar_QRcode_S(450, 40, (int)sizeof qr_data - 1, qr_data),
                "QR code");
  bad |= failed(Qprint(30, 300, mark, MARK_SIZE, MARK_SIZE), "bitmap");
  return bad;
}

static int print_malformed(void) {
  int bad = 0;
  bad |= failed(setup(30, 10, 3, 0, 3, 0), "setup");
  bad |= failed(InternalFont_TextOut_S("2", 20, 20, "MALFORMED"), "text");
  bad |= failed(sendcommand("ZZ,1,2,3"), "unknown line");
  bad |= failed(Bar_S("13", 20, 80, "NOT DIGITS"), "bad EAN-13");
  return bad;
}

int main(int argc, char **argv) {
  int bad;
  if (argc != 4 || (strcmp(argv[3], "good") && strcmp(argv[3], "malformed"))) {
    fprintf(stderr, "usage: print_label HOST PORT good|malformed\n");
    return 2;
  }
  WgSocket();
  if (!Open(argv[1], atoi(argv[2]))) {
    fprintf(stderr, "print_label: cannot connect to %s:%s\n", argv[1], argv[2]);
    De_WgSocket();
    return 1;
  }
  bad = strcmp(argv[3], "good") == 0 ? print_good() : print_malformed();
  bad |= failed(sendcommand("E"), "end of label");
  Close();
  De_WgSocket();
  return bad;
}
