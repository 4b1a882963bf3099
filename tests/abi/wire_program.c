/* A user's program of libpelu.so.1: it opens a loopback printer of its own,
 * calls builders, a text-out and a status read, closes the connection, and
 * writes every byte the printer received to standard output in hex, then
 * one line with RcvBuf's reply. Built twice: alone, and with functions of its
 * own named like the library's (own_names.c, libown_names.so); both builds must
 * put the same bytes on the wire. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pelu.h"
#include "own_names.h"

/* Long enough for any loaded machine; only a broken close would wait it. */
#define PEER_WAIT_MS 20000

static int listen_on_loopback(int *port) {
  struct sockaddr_in address;
  socklen_t length = sizeof address;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 ||
      bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, (struct sockaddr *)&address, &length) != 0)
    return -1;
  *port = ntohs(address.sin_port);
  return listener;
}

static void send_labels(const char *font) {
  static const unsigned char image[2 * 3] = {0xF0, 0x0F, 0xAA,
                                             0x55, 0x81, 0x7E};
  setup(76, 10, 3, 0, 3, 0);
  setup(76, 10, 3, 1, 3, 24);
  InternalFont_TextOut_S("1", 10, 20, "Internal 12");
  DownloadFont_TextOut_S("2", 10, 40, "Download 34");
  TrueTypeFont_TextOut_S("T", 10, 60, "TrueType 56");
  Bar_S("1", 10, 80, "0123456789");
  Bar_QRcode_S(10, 120, 5, "HELLO");
  DrawHorLine(5, 6, 300, 2);
  DrawVerLine(7, 8, 200, 3);
  elprint(20, 30, image, 16, 3);
  ecTextOut(10, 200, 24, font, "Label 42");
  ecTextOutR(10, 250, 20, font, "Turned", 16, 90);
}

/* Everything the peer received until the library closed the connection,
 * 32 bytes a line. */
static void print_wire(int peer) {
  unsigned char chunk[4096];
  struct pollfd watched;
  ssize_t count;
  long total = 0;
  watched.fd = peer;
  watched.events = POLLIN;
  while (poll(&watched, 1, PEER_WAIT_MS) == 1 &&
         (count = recv(peer, chunk, sizeof chunk, 0)) > 0) {
    ssize_t i;
    for (i = 0; i < count; ++i, ++total)
      printf("%02x%s", chunk[i], total % 32 == 31 ? "\n" : "");
  }
}

int main(int argc, char **argv) {
  int port = 0;
  int listener;
  int peer;
  char reply[64] = {0};
  int reply_length;
  if (argc != 2) return 1;
  listener = listen_on_loopback(&port);
  if (listener < 0 || Open("127.0.0.1", port) != 1) return 1;
  peer = accept(listener, NULL, NULL);
  if (peer < 0) return 1;

  send_labels(argv[1]);
  /* The printer answers and ends its side, so the read ends at once. */
  if (send(peer, "READY,0\r\n", 9, 0) != 9) return 1;
  shutdown(peer, SHUT_WR);
  reply_length = RcvBuf(reply, sizeof reply - 1);
  SetSocket(-1); /* the library closes its connection first */

  print_wire(peer);
  printf("\nRcvBuf %d [%s]\n", reply_length, reply);
  close(peer);
  close(listener);
  return own_names_called() ? 3 : 0;
}
