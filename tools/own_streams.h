// The tool's own standard output and error, kept apart from the lines the
// library prints: those go to standard error with --verbose, else nowhere,
// and never into the output a caller reads or pipes to a printer.
#ifndef PELU_TOOL_OWN_STREAMS_H
#define PELU_TOOL_OWN_STREAMS_H

#include <ostream>

namespace pelu::cli {

// Once, before the library is called: keeps the real standard output and
// error on descriptors of their own and points descriptor 1 at standard
// error (`verbose`) or /dev/null.
void keep_own_streams(bool verbose);

std::ostream &out();
std::ostream &err();
// The real standard output, for a printer stream or a PNG written there.
int output_descriptor();
// The real standard error, to tell whether a terminal shows the progress.
int error_descriptor();

// While alive, the library's own messages on standard error (such as the
// USB layer's perror lines) are dropped unless --verbose was given.
class LibraryMessages {
 public:
  LibraryMessages();
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages &) = delete;
  LibraryMessages &operator=(const LibraryMessages &) = delete;

 private:
  int saved_ = -1;
};

}  // namespace pelu::cli

#endif
