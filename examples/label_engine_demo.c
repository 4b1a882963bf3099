/*
 * label_engine_demo - a label built by calls and a label file with a CSV
 * batch, through the label engine (libpelu-label.so.1), printed over TCP.
 *
 *   label_engine_demo [HOST [PORT [LABEL.json CSV]]]
 *
 * HOST and PORT default to 127.0.0.1 and 9100, where pelu-emu listens.
 * The first label is built by calls: a frame, printer-font and TrueType
 * text, an EAN-13 barcode whose check digit the engine checks, a QR code
 * and a grey gradient dithered by Floyd-Steinberg. With LABEL.json and
 * CSV, one label per row of the CSV file follows. Every refusal prints the
 * engine's message, which names what to change.
 */
#include <stdio.h>
#include <stdlib.h>

#include "pelu.h"
#include "pelu_label.h"

#define GRADIENT_WIDTH 160
#define GRADIENT_HEIGHT 60

static int refused(const char *what) {
  fprintf(stderr, "label_engine_demo: %s: %s\n", what,
          pelu_label_error_message());
  return 1;
}

/* Grey from black at the left to white at the right. */
static void make_gradient(unsigned char *pixels) {
  int x, y;
  for (y = 0; y < GRADIENT_HEIGHT; ++y)
    for (x = 0; x < GRADIENT_WIDTH; ++x)
      pixels[y * GRADIENT_WIDTH + x] =
          (unsigned char)(x * 255 / (GRADIENT_WIDTH - 1));
}

static pelu_label *built_label(void) {
  static unsigned char gradient[GRADIENT_WIDTH * GRADIENT_HEIGHT];
  pelu_label *label = pelu_label_new_mm(203, 104, 76);
  if (label == NULL) return NULL;
  make_gradient(gradient);
  if (pelu_label_add_box(label, 8, 8, 815, 590, 4) ||
      pelu_label_add_text(label, 30, 30, "Built by calls", "3", 2, 2, 0, 0) ||
      pelu_label_add_ttf(label, 30, 100, "Grüße aus der Engine", NULL, 0, 16, 0,
                         0) ||
      pelu_label_add_barcode(label, 30, 180, "4006381333931", "ean13", 3, 0,
                             120, 0, 1) ||
      pelu_label_add_qr(label, 600, 180, "https://example.org/label", 25, 6,
                        "M", -1, 0) ||
      pelu_label_add_image_grey(label, 30, 380, gradient, GRADIENT_WIDTH,
                                GRADIENT_HEIGHT, GRADIENT_WIDTH, 320, 0,
                                PELU_LABEL_FLOYD_STEINBERG, 0, 0)) {
    refused("the built label");
    pelu_label_free(label);
    return NULL;
  }
  return label;
}

static int print_batch(const char *label_path, const char *csv_path) {
  pelu_label *label = pelu_label_read_file(label_path);
  pelu_label_csv *csv = NULL;
  pelu_label_batch *batch = NULL;
  size_t i;
  int failed = 0;
  if (label == NULL) return refused(label_path);
  csv = pelu_label_csv_open(csv_path);
  if (csv == NULL) failed = refused(csv_path);
  if (!failed) batch = pelu_label_batch_new(label, csv);
  if (!failed && batch == NULL) failed = refused("the batch");
  for (i = 0; !failed && i < pelu_label_batch_count(batch); ++i)
    if (pelu_label_print(pelu_label_batch_label(batch, i), NULL))
      failed = refused("printing a row");
  pelu_label_batch_free(batch);
  pelu_label_csv_free(csv);
  pelu_label_free(label);
  return failed;
}

int main(int argc, char **argv) {
  const char *host = argc > 1 ? argv[1] : "127.0.0.1";
  int port = argc > 2 ? atoi(argv[2]) : 9100;
  pelu_label *label = built_label();
  int failed = label == NULL;
  if (!failed) {
    WgSocket();
    if (Open(host, port) != 1) {
      fprintf(stderr, "label_engine_demo: %s\n", pelu_error_message());
      failed = 1;
    }
  }
  if (!failed && pelu_label_print(label, NULL))
    failed = refused("printing the built label");
  if (!failed && argc > 4) failed = print_batch(argv[3], argv[4]);
  Close();
  De_WgSocket();
  pelu_label_free(label);
  return failed;
}
