// A long run of mixed text-out calls: every one succeeds and nothing stays
// behind (the sanitizer build also checks the heap at exit).
#include <gtest/gtest.h>

#include <string>

#include "printer_peer.h"
#include "text_fixture.h"

namespace textout_test {
namespace {

// Live engine objects and leftover maps are checked once, in the fixture's TearDown, so a leak
// there does not tell which call caused it.
TEST_F(TextOutTest, AThousandMixedCallsLeaveNothingBehind) {
  pelu::test::RecordChannel printer;
  const std::string fonts[] = {kUnicodeFont, kDejaVuSans, kDejaVuBold};
  // 45 is no quarter or half turn, so that line goes out as rendered.
  const int rotations[] = {0, 90, 180, 270, 45};
  const char *texts[] = {"", "A", "Hello, World", "\xe9t\xe9 \xff"};
  const wchar_t *wide_texts[] = {L"", L"\u20ac 5", L"Wide text",
                                 L"\u00c6\u00f8"};
  for (int call = 0; call < 1000; ++call) {
    // The periods 7, 5 and 3 mix the settings, but border moves in step with rotation, and hinting
    // is off exactly when the font is kUnicodeFont.
    smooth = call % 7 == 3;
    border = call % 5;
    hinted = call % 3 != 0;
    const std::string &font = fonts[call % 3];
    const int height = 8 + call % 41;
    const int width = 6 + (call * 7) % 37;
    const int rotation = rotations[call % 5];
    int result = 0;
    // Dividing by 4 first gives each front end every text: call 7 is ecTextOutRW with wide text 1,
    // width 18 and rotation 180.
    switch (call % 4) {
      case 0:
        result =
            ecTextOut(call, call, height, font.c_str(), texts[call / 4 % 4]);
        break;
      case 1:
        result = ecTextOutR(0, 0, height, font.c_str(), texts[call / 4 % 4],
                            width, rotation);
        break;
      case 2:
        result =
            ecTextOutW(0, 0, height, font.c_str(), wide_texts[call / 4 % 4]);
        break;
      case 3:
        result = ecTextOutRW(0, 0, height, font.c_str(),
                             wide_texts[call / 4 % 4], width, rotation);
        break;
    }
    ASSERT_EQ(result, 1) << "call " << call;
    // Reading takes the pending records off the channel, so output does not pile up over the run.
    if (call % 50 == 0) printer.records();
  }
}

}  // namespace
}  // namespace textout_test
