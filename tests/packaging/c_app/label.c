/* A user's program built against the installed libpelu: one label with a
   printer-font line and the same text rendered on the host in DejaVu Sans,
   sent to the printer at HOST PORT. */
#include <pelu.h>
#include <stdio.h>
#include <stdlib.h>

#define FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

int main(int argc, char **argv) {
  int failed;
  if (argc != 4) {
    fprintf(stderr, "usage: %s HOST PORT TEXT\n", argv[0]);
    return 2;
  }
  WgSocket();
  if (!Open(argv[1], atoi(argv[2]))) {
    fprintf(stderr, "%s: cannot connect to %s:%s\n", argv[0], argv[1], argv[2]);
    return 1;
  }
  failed = setup(76, 10, 3, 0, 3, 0) == -1 ||
           InternalFont_TextOut_S("3", 40, 60, argv[3]) == -1 ||
           ecTextOut(40, 120, 32, FONT, argv[3]) == -1 ||
           sendcommand("E") == -1;
  Close();
  De_WgSocket();
  if (failed) fprintf(stderr, "%s: the label was not sent\n", argv[0]);
  return failed;
}
