// A user's C++ program on the installed libpelu: the label of the C program,
// with the same calls, from C++.
#include <pelu.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " HOST PORT TEXT\n";
    return 2;
  }
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  WgSocket();
  if (!Open(argv[1], std::atoi(argv[2]))) {
    std::cerr << argv[0] << ": cannot connect\n";
    return 1;
  }
  const bool failed = setup(76, 10, 3, 0, 3, 0) == -1 ||
                      InternalFont_TextOut_S("3", 40, 60, argv[3]) == -1 ||
                      ecTextOut(40, 120, 32, font.c_str(), argv[3]) == -1 ||
                      sendcommand("E") == -1;
  Close();
  De_WgSocket();
  if (failed) std::cerr << argv[0] << ": the label was not sent\n";
  return failed ? 1 : 0;
}
