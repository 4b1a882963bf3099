/* Functions of the program itself, named like libpelu's internal callees.
 * Each notes that it was called and does the wrong thing, so a library call
 * that reaches one shows on the wire and in the exit status. */
#include <stddef.h>
#include <stdio.h>

#include "own_names.h"

static int called = 0;

int own_names_called(void) {
  return called;
}

void own_name_called(const char *name) {
  fprintf(stderr, "the library called the program's %s\n", name);
  called = 1;
}

void Close(void) {
  own_name_called("Close");
}
int Write(const char *bytes, long length) {
  (void)bytes, (void)length;
  own_name_called("Write");
  return 0;
}
int Read(char *buffer, size_t size, long ignored) {
  (void)buffer, (void)size, (void)ignored;
  own_name_called("Read");
  return 0;
}
int WaitInputData(int seconds) {
  (void)seconds;
  own_name_called("WaitInputData");
  return 0;
}
void itoa(int value, char *buffer, int radix) {
  (void)value, (void)radix;
  own_name_called("itoa");
  buffer[0] = '?', buffer[1] = '?', buffer[2] = '\0';
}
char *IntToStr(int value) {
  static char text[] = "??";
  (void)value;
  own_name_called("IntToStr");
  return text;
}
char *my_strcpy(char *destination, const char *source) {
  (void)source;
  own_name_called("my_strcpy");
  destination[0] = '\0';
  return destination;
}
int sendbuf(const char *bytes, size_t length) {
  (void)bytes, (void)length;
  own_name_called("sendbuf");
  return -1;
}
int sendcommand(const char *text) {
  (void)text;
  own_name_called("sendcommand");
  return -1;
}
int prnstr(const char *text) {
  (void)text;
  own_name_called("prnstr");
  return -1;
}
int dprint(char byte) {
  (void)byte;
  own_name_called("dprint");
  return -1;
}
int Qprint(int x, int y, const unsigned char *data, int width, int rows) {
  (void)x, (void)y, (void)data, (void)width, (void)rows;
  own_name_called("Qprint");
  return -1;
}
