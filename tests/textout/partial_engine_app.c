/* An application of libpelu.so.1 run with an engine that lacks an entry
 * point (found first through LD_LIBRARY_PATH): text-out must fail cleanly
 * with PELU_ERR_ENGINE and the builders keep working. Exit 0 when so. */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pelu.h"

int main(int argc, char **argv) {
  int ends[2];
  char line[16] = {0};
  int result;
  if (argc != 2) return 1;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
  SetSocket(ends[0]);
  nowConn = PELU_CONN_TCP;
  result = ecTextOut(0, 0, 24, argv[1], "Hi");
  printf("result %d, error %d: %s\n", result, pelu_last_error(),
         pelu_error_message());
  if (result != -1 || pelu_last_error() != PELU_ERR_ENGINE ||
      strstr(pelu_error_message(), "TT_Get_Glyph_Pixmap") == NULL)
    return 1;
  if (DrawHorLine(1, 2, 3, 4) != 1 || read(ends[1], line, 11) != 11 ||
      strcmp(line, "Lo,1,2,4,6\r") != 0)
    return 1;
  return 0;
}
