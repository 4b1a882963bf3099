/* The label of test_bytes.py built with the C calls, written to the file
   named by the first argument through the descriptor route. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <wchar.h>

#include "pelu.h"

static const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
/* A 12 x 2 image: bytes per row 2. */
static const unsigned char kImage[] = {0xF0, 0x30, 0x0F, 0xC0};
static const char kQrData[] = "PELU\0QR";

static int print_label(void) {
  dpi = 203;
  return setup(50, 8, 4, 0, 3, 0) != -1 &&
         InternalFont_TextOut("3", 20, 20, 2, 1, 0, "1", "Price 42") != -1 &&
         DrawHorLine(10, 90, 300, 3) != -1 &&
         DrawVerLine(10, 100, 50, 2) != -1 &&
         ecTextOutR(20, 120, 40, kFont, "Caf\xe9", 40, 0) != -1 &&
         ecTextOutRW(20, 180, 40, kFont, L"Gr\u00fc\u00dfe \u20ac", 30, 90) !=
             -1 &&
         Bar("E", 20, 260, 2, 6, 80, 0, 1, "PELU-1") != -1 &&
         Bar_QRcode(400, 20, 5, 2, "Q", 8, 4, (int)sizeof kQrData - 1, 0,
                    kQrData) != -1 &&
         Qprint(600, 20, kImage, 12, 2) != -1 && sendcommand("E") != -1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  int output = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) {
    perror(argv[1]);
    return 1;
  }
  pelu_set_descriptor(output);
  nowConn = PELU_CONN_FD;
  int printed = print_label();
  if (!printed) fprintf(stderr, "%s\n", pelu_error_message());
  close(output);
  return printed ? 0 : 1;
}
