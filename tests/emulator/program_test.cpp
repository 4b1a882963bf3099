// The pelu-emu program over TCP: files, stdout lines, faults, connections
// one after another.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "emulator_process.h"

namespace {

using pelu::test::EmulatorProcess;
using pelu::test::send_raw;

TEST(Program, WritesPngAndJsonAndNamesThePngOnStdout) {
  EmulatorProcess emulator;
  send_raw(emulator.port(), "^Q30,3\r^H8\r^S2\rLo,10,10,50,20\r\nE\r\n");
  ASSERT_EQ(emulator.wait_exit(), 0) << emulator.standard_error();
  EXPECT_EQ(emulator.standard_output(),
            (emulator.out() / "label-0001.png").string() + "\n");
  auto image = emulator.label(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 831);   // 104 mm at 203 dpi
  EXPECT_EQ(image->height, 240);  // 30 mm from the ^Q line
  EXPECT_TRUE(image->black(10, 10));
  EXPECT_FALSE(image->black(50, 20));
  std::string report = emulator.report(1);
  EXPECT_NE(report.find("\"settings\": {\"length_mm\": 30, \"Q\": \"30,3\", "
                        "\"H\": \"8\", \"S\": \"2\"}"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("{\"type\": \"rectangle\", \"x0\": 10, \"y0\": 10, "
                        "\"x1\": 50, \"y1\": 20}"),
            std::string::npos)
      << report;
}

TEST(Program, RandomBytesLeaveItAliveWithWarnings) {
  EmulatorProcess emulator(std::vector<std::string>{});  // no --once
  std::mt19937 random(7);
  std::string noise(1 << 16, '\0');
  for (char &byte : noise) byte = char(random());
  send_raw(emulator.port(), noise);
  send_raw(emulator.port(), "Lo,0,0,8,8\r\n??\r\nE\r\n");
  // The last label is the second connection's, whatever the noise held.
  auto last_report = [&] {
    std::string lines = emulator.standard_output();
    return emulator.report(int(std::count(lines.begin(), lines.end(), '\n')));
  };
  for (int waited = 0;
       waited < 2000 &&
       last_report().find("unknown line skipped: ??") == std::string::npos;
       ++waited)
    usleep(10000);
  EXPECT_NE(last_report().find("unknown line skipped: ??"), std::string::npos);
  EXPECT_TRUE(emulator.running());
  EXPECT_NE(emulator.standard_error().find("pelu-emu: warning: "),
            std::string::npos);
}

TEST(Program, RefusesBadOptions) {
  for (const char *bad : {"--dpi=0", "--listen nowhere", "--bogus"}) {
    std::string command =
        std::string(PELU_EMU_PATH) + " " + bad + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
  }
}

}  // namespace
