// Why a text-out call failed: each refusal and failure records its code
// and a sentence that names the font, the size or the step.
#include <functional>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "printer_peer.h"
#include "text_fixture.h"
#include "row_name.h"

namespace textout_test {
namespace {

using ::testing::StartsWith;

// A file that exists and can be read but holds no font, so the call gets past opening and is
// refused for its format. It must stay above `kTextErrorCases`, which builds a message from it
// during start-up in order of definition.
const std::string kNotAFont = Fixture_Font("README.md");
const std::string kHugeLineFont =
    std::string(PELU_FUZZ_DIR) +
    "/regressions/font/line_image_of_gigabytes.ttf";

// `call` runs inside the test, not when the table is built, so a row can change globals or plan an
// engine failure just before its text-out call.
struct TextErrorCase {
  const char *name;
  std::function<int()> call;
  int code;
  std::string message_start;
};

void PrintTo(const TextErrorCase &row, std::ostream *out) {
  *out << row.name;
}

// Size and text are fixed, so rows that use this differ only in the font or in the state they set
// up first.
int narrow(const std::string &font) {
  return ecTextOut(0, 0, 24, font.c_str(), "A");
}

const TextErrorCase kTextErrorCases[] = {
    {"MissingFontFile", [] { return narrow("/nonexistent/font.ttf"); },
     PELU_ERR_FONT_OPEN,
     "cannot open font file '/nonexistent/font.ttf': No such file or "
     "directory"},
    {"EmptyFontPath", [] { return narrow(""); }, PELU_ERR_FONT_OPEN,
     "cannot open font file '': No such file or directory"},
    {"DirectoryForAFont", [] { return narrow(PELU_FIXTURE_FONT_DIR); },
     PELU_ERR_FONT_OPEN,
     std::string("cannot open font file '") + PELU_FIXTURE_FONT_DIR +
         "': Is a directory"},
    {"NotAFont", [] { return narrow(kNotAFont); }, PELU_ERR_FONT_FORMAT,
     "font file '" + kNotAFont +
         "' is not a scalable TrueType or OpenType font"},
    {"NegativeSize",
     [] { return ecTextOutRW(0, 0, -1, kUnicodeFont.c_str(), L"A", 24, 0); },
     PELU_ERR_BAD_ARGUMENT, "text size is negative: height -1, width 24"},
    {"NoResolution",
     [] {
       dpi = 0;
       return narrow(kUnicodeFont);
     },
     PELU_ERR_BAD_ARGUMENT, "dpi is 0; text sizes need a resolution above 0"},
    {"NullText",
     [] { return ecTextOutW(0, 0, 24, kUnicodeFont.c_str(), nullptr); },
     PELU_ERR_BAD_ARGUMENT, "the text or the font path is a null pointer"},
    {"EngineDoesNotStart",
     [] {
       // The engine's start is made to fail although the font is good, so the message has to name
       // the step and not the file.
       engine_calls().fail = "TT_Init_FreeType";
       return narrow(kUnicodeFont);
     },
     PELU_ERR_ENGINE, "the text engine failed starting the engine (error 8)"},
    {"LineImageBeyondTheLargestMap",
     [] {
       return ecTextOutR(10, 20, 18, kHugeLineFont.c_str(), "Label 42", 30, 90);
     },
     PELU_ERR_GLYPH_TOO_LARGE, "glyph too large to draw"},
    {"NoConnectionForTheUpload",
     [] {
       // The font and the text are usable here, which leaves the closed socket as the reason for
       // the failure.
       SetSocket(-1);
       nowConn = 1;
       return narrow(kUnicodeFont);
     },
     PELU_ERR_NOT_CONNECTED,
     "no printer connection: the TCP socket is not open"},
};

class TextErrorTest : public TextOutTest,
                      public ::testing::WithParamInterface<TextErrorCase> {
 protected:
  // Built before the test body runs, so a row that changes the socket does so after the channel is
  // in place.
  pelu::test::RecordChannel printer_;
};

TEST_P(TextErrorTest, NamesTheFailure) {
  // Clearing first makes sure that the code and message checked below come from this call and not
  // from an earlier one.
  pelu_clear_error();
  EXPECT_EQ(GetParam().call(), -1);
  EXPECT_EQ(pelu_last_error(), GetParam().code);
  // Only the start is compared, so a message may go on with further detail, as the one for a glyph
  // too large may.
  EXPECT_THAT(pelu_error_message(), StartsWith(GetParam().message_start));
}

// The empty first argument gives the suite no prefix, so tests are named after the row alone, as
// in TextErrorTest.NamesTheFailure/NotAFont.
INSTANTIATE_TEST_SUITE_P(, TextErrorTest, ::testing::ValuesIn(kTextErrorCases),
                         pelu::test::row_name);

}  // namespace
}  // namespace textout_test
