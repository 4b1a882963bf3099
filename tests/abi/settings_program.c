/* A user's program that writes libpelu's exported settings (through the
 * copy relocations of an executable) and checks that each takes effect:
 * PeluDebug makes Close print its line, nowConn routes sendbuf to the
 * socket, dpi is the resolution text sizes are rounded to whole points at
 * (a 32-dot text is 2 points at 1000 dpi, under 28 dots), smooth selects
 * the grey drawing. Exit 0 when
 * all hold; otherwise the failed check is named on standard error. */
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pelu.h"

#define WAIT_MS 20000

static int failures = 0;

static void check(int holds, const char *what) {
  if (!holds) {
    fprintf(stderr, "not seen by the library: %s\n", what);
    failures = 1;
  }
}

/* What the library prints on standard output during Close(). */
static void printed_by_close(char *text, size_t size) {
  int ends[2];
  int saved = dup(STDOUT_FILENO);
  ssize_t count;
  text[0] = '\0';
  if (saved < 0 || pipe(ends) != 0) return;
  fflush(stdout);
  dup2(ends[1], STDOUT_FILENO);
  Close();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(ends[1]);
  count = read(ends[0], text, size - 1);
  text[count > 0 ? count : 0] = '\0';
  close(ends[0]);
}

/* Everything that arrived on `end` until the sender has been quiet. */
static size_t received(int end, unsigned char *bytes, size_t size) {
  struct pollfd watched;
  size_t total = 0;
  ssize_t count;
  watched.fd = end;
  watched.events = POLLIN;
  while (total < size && poll(&watched, 1, total == 0 ? WAIT_MS : 200) == 1 &&
         (count = recv(end, bytes + total, size - total, 0)) > 0)
    total += (size_t)count;
  return total;
}

/* The text's upload: its bytes in `wire`, its row count from the header. */
static size_t text_out(int end, const char *font, const char *text,
                       unsigned char *wire, size_t size, int *rows) {
  size_t length;
  int x, y, row_bytes;
  *rows = -1;
  if (ecTextOut(0, 0, 32, font, text) != 1) return 0;
  length = received(end, wire, size - 1);
  wire[length] = '\0';
  if (sscanf((const char *)wire, "Q%d,%d,%d,%d", &x, &y, &row_bytes, rows) != 4)
    *rows = -1;
  return length;
}

int main(int argc, char **argv) {
  static unsigned char plain[1 << 16], rounded[1 << 16], grey[1 << 16];
  char printed[256];
  char bytes[3] = {0};
  int ends[2];
  int plain_rows, rounded_rows, grey_rows;
  size_t plain_length, grey_length;
  if (argc != 2) return 1;

  PeluDebug = 1;
  printed_by_close(printed, sizeof printed);
  check(strstr(printed, "[Close]Close socket") != NULL, "PeluDebug = 1");
  PeluDebug = 0;

  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
  SetSocket(ends[0]); /* leaves nowConn at 0, USB */
  nowConn = 1;
  check(sendbuf("OK", 2) == 1 &&
            received(ends[1], (unsigned char *)bytes, 2) == 2 &&
            memcmp(bytes, "OK", 2) == 0,
        "nowConn = 1");

  plain_length =
      text_out(ends[1], argv[1], "Settings", plain, sizeof plain, &plain_rows);
  dpi = 1000;
  text_out(ends[1], argv[1], "Settings", rounded, sizeof rounded,
           &rounded_rows);
  dpi = 96;
  check(plain_rows > 0 && rounded_rows > 0 && rounded_rows < plain_rows,
        "dpi = 1000");

  smooth = 1;
  grey_length =
      text_out(ends[1], argv[1], "Settings", grey, sizeof grey, &grey_rows);
  smooth = 0;
  check(grey_length > 0 && (grey_length != plain_length ||
                            memcmp(grey, plain, plain_length) != 0),
        "smooth = 1");

  SetSocket(-1);
  close(ends[1]);
  return failures;
}
