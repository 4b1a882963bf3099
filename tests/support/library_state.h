// The library's connection globals as a test starts and leaves them: no
// socket, the USB route selected, no debug output. Tests that open
// connections of their own derive their fixtures from it.
#ifndef PELU_TESTS_SUPPORT_LIBRARY_STATE_H
#define PELU_TESTS_SUPPORT_LIBRARY_STATE_H

#include <gtest/gtest.h>

#include "pelu.h"

namespace pelu::test {

class LibraryStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WgSocket();
    nowConn = 0;
    PeluDebug = 0;
  }
  // Whatever the test left open is closed, so the next one starts clean.
  void TearDown() override {
    PeluDebug = 0;
    Close();
    UDP_Close();
    nowConn = 0;
  }
};

}  // namespace pelu::test

#endif  // PELU_TESTS_SUPPORT_LIBRARY_STATE_H
