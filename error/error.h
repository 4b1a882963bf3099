// Why the last exported call failed. Failing paths record a code from the
// public table and a sentence a person can act on; nothing is printed.
#ifndef PELU_ERROR_H
#define PELU_ERROR_H

namespace pelu {

// Records `code` and the printf-style message (cut to the buffer) and
// returns -1, so a refusal reads `return fail(...)`.
int fail(int code, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// As fail, with ": " and the system's sentence for `errnum` appended.
int fail_errno(int code, int errnum, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

int last_error();
const char *error_message();
void clear_error();

}  // namespace pelu

#endif  // PELU_ERROR_H
