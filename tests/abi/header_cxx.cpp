// pelu.h from C++: the names link unmangled against libpelu.so.1.
#include "pelu.h"

int header_with_freetype_cxx_probe();

int main() {
  // Reading a few globals through the dynamic library proves C linkage.
  return (nowConn == 0 && EP_in == 0x81 && dpi == 96 && hinted == 1)
             ? header_with_freetype_cxx_probe() - 1
             : 1;
}
