/* A label file printed through the label engine's C calls into a file:
     label_bytes OUTPUT LABEL [--csv ROWS] [--samples] [--start N]
                 [--date WHEN] [NAME=VALUE...]
   Each label (one per CSV row with --csv) goes through pelu_label_print on
   libpelu's own printer record, whose route is OUTPUT. A refusal is one
   line on standard error and exit status 2. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pelu.h"
#include "pelu_label.h"

static int refused(void) {
  fprintf(stderr, "%s\n", pelu_label_error_message());
  return 2;
}

/* The arguments after the label's: --csv ROWS, --samples, --start N (the
   label's only counter), --date WHEN and NAME=VALUE field values, in any
   order. Sets *rows to the CSV file, if any. */
static int apply_options(pelu_label *label, int argc, char **argv,
                         const char **rows) {
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--csv") == 0 && i + 1 < argc) {
      *rows = argv[++i];
      continue;
    }
    if (strcmp(argv[i], "--samples") == 0) {
      if (pelu_label_use_samples(label, 1) != 0) return 0;
      continue;
    }
    if (strcmp(argv[i], "--start") == 0 && i + 1 < argc) {
      if (pelu_label_set_counter_start(label, NULL, atoll(argv[++i])) != 0)
        return 0;
      continue;
    }
    if (strcmp(argv[i], "--date") == 0 && i + 1 < argc) {
      if (pelu_label_set_date(label, argv[++i]) != 0) return 0;
      continue;
    }
    char *equals = strchr(argv[i], '=');
    if (equals == NULL) {
      fprintf(stderr, "not NAME=VALUE: %s\n", argv[i]);
      return 0;
    }
    *equals = '\0';
    if (pelu_label_set_field(label, argv[i], equals + 1) != 0) return 0;
  }
  return 1;
}

static int print_batch(pelu_label *label, const char *rows) {
  pelu_label_csv *csv = pelu_label_csv_open(rows);
  if (csv == NULL) return refused();
  pelu_label_batch *batch = pelu_label_batch_new(label, csv);
  int status = batch == NULL ? refused() : 0;
  for (size_t i = 0; status == 0 && i < pelu_label_batch_count(batch); ++i) {
    if (pelu_label_print(pelu_label_batch_label(batch, i), NULL) != 0)
      status = refused();
  }
  pelu_label_batch_free(batch);
  pelu_label_csv_free(csv);
  return status;
}

static int print_file(const char *path, int argc, char **argv) {
  pelu_label *label = pelu_label_read_file(path);
  if (label == NULL) return refused();
  const char *rows = NULL;
  int status;
  if (!apply_options(label, argc, argv, &rows))
    status = refused();
  else if (rows != NULL)
    status = print_batch(label, rows);
  else
    status = pelu_label_print(label, NULL) == 0 ? 0 : refused();
  pelu_label_free(label);
  return status;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: %s OUTPUT LABEL [--csv ROWS] [--samples] [--start N] "
            "[--date WHEN] [NAME=VALUE...]\n",
            argv[0]);
    return 2;
  }
  int output = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0) {
    perror(argv[1]);
    return 1;
  }
  pelu_set_descriptor(output);
  nowConn = PELU_CONN_FD;
  int status = print_file(argv[2], argc, argv);
  close(output);
  return status;
}
