/* An application of libpelu.so.1, started in a directory that holds a decoy
 * libttf_x64.so. It renders one line into a socket pair and reports which
 * engine library the process mapped:
 *   exit 0: the engine in pelu/ beside libpelu.so.1 was loaded and the call
 *           worked;
 *   exit 3: the decoy was loaded (it makes every engine call fail);
 *   exit 1: anything else went wrong. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pelu.h"

/* The directory of the first mapped file whose name starts with `name`
 * (the library is mapped under its real name, libpelu.so.1.0.0). */
static int mapped_directory(const char *name, char *directory, size_t size) {
  FILE *maps = fopen("/proc/self/maps", "r");
  char line[PATH_MAX + 128];
  int found = 0;
  if (maps == NULL) return 0;
  while (!found && fgets(line, sizeof line, maps) != NULL) {
    char *path = strchr(line, '/');
    char *slash;
    if (path == NULL) continue;
    path[strcspn(path, "\n")] = '\0';
    slash = strrchr(path, '/');
    if (strncmp(slash + 1, name, strlen(name)) != 0) continue;
    *slash = '\0';
    snprintf(directory, size, "%s", path);
    found = 1;
  }
  fclose(maps);
  return found;
}

int main(int argc, char **argv) {
  char engine_dir[PATH_MAX];
  char library_dir[PATH_MAX];
  char private_dir[PATH_MAX + 8];
  char cwd[PATH_MAX];
  int ends[2];
  int result;
  if (argc != 2) return 1;
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
  SetSocket(ends[0]);
  nowConn = 1;
  result = ecTextOut(0, 0, 24, argv[1], "Hi");

  if (!mapped_directory("libttf_x64.so", engine_dir, sizeof engine_dir) ||
      !mapped_directory("libpelu.so.1", library_dir, sizeof library_dir) ||
      getcwd(cwd, sizeof cwd) == NULL) {
    puts("engine or library not mapped");
    return 1;
  }
  printf("engine from %s, library in %s, working in %s, result %d\n",
         engine_dir, library_dir, cwd, result);
  if (strcmp(engine_dir, cwd) == 0) {
    puts("decoy engine loaded");
    return 3;
  }
  snprintf(private_dir, sizeof private_dir, "%s/pelu", library_dir);
  return strcmp(engine_dir, private_dir) == 0 && result == 1 ? 0 : 1;
}
