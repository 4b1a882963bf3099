/* The program's own functions named like libpelu's. With NO_OWN_NAMES the
 * program has none of them. */
#ifndef OWN_NAMES_H
#define OWN_NAMES_H

#ifdef NO_OWN_NAMES
static int own_names_called(void) {
  return 0;
}
#else
/* Non-zero once the library called one of them (each names itself on
 * standard error). */
int own_names_called(void);
void own_name_called(const char *name);
#endif

#endif
