// Bad input: every stream is served to its end, each fault leaves a warning
// that names it, and memory stays bounded (the sanitizer build checks).
#include <gtest/gtest.h>

#include <ostream>

#include <random>
#include <string>

#include "caps.h"
#include "printer_run.h"
#include "row_name.h"

namespace {

using namespace std::string_literals;
using pelu::test::run_printer;

// Feeds deliberately faulty byte streams to an in-process printer and checks the labels, warnings
// and replies that come back. Most faults are rows of one table, which a parameterised test runs
// one by one through run_printer; a row gives the stream, the label count and a piece of the
// warning to expect. Separate tests cover what a row can't express: seeded noise fed in small
// pieces, exact limits on warnings and canvas size, and the status reply. A new printer is built
// for every run, so no state passes from one case to the next.
std::string repeat(const std::string &text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct MalformedCase {
  const char *name;
  // A std::string, not a C string, because several rows are built from a repeated byte or line;
  // the largest is about 69 MB.
  std::string bytes;
  std::size_t labels;   // labels rendered
  const char *warning;  // part of the expected warning
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MalformedCase. Failures then show the row's name instead of a dump of the struct's bytes.
void PrintTo(const MalformedCase &test, std::ostream *out) {
  *out << test.name;
}

// Rows about a limit go just past it. Twelve graphics of 600 x 9600 bytes make 69,120,000, over
// the cap of 67,108,864, while eleven would make 63,360,000 and fit. If a limit changes, its row
// has to change too.
const MalformedCase kMalformedCases[] = {
    // Content pending when the stream ends is rendered all the same.
    {"truncated_graphic_rows", "Q10,10,4,100\r" + std::string(50, '\xff'), 1,
     "stream ended after 50 of 400"},
    // The count swallows "E" as data; the QR is not drawn from half its data.
    {"qr_count_larger_than_what_follows", "W10,10,5,2,M,8,5,100,0\r\nABCE\r\n",
     0, "did not arrive whole"},
    {"huge_graphic_count",
     "Q0,0,2147483647,2147483647\r" + std::string(100, '\x55'), 1,
     "only 5760000 kept"},
    {"number_past_int", "Lo,99999999999,0,1,1\r\nE\r\n", 1,
     "malformed line skipped: Lo,99999999999"},
    {"coordinate_out_of_range", "Lo,-200000,0,10,10\r\nE\r\n", 1,
     "clipped to -100000..100000"},
    {"overlong_line", std::string(10000, 'A') + "\r\nE\r\n", 1,
     "line longer than 4096 bytes"},
    {"unknown_command", "ZZZ\x01\r\nE\r\n", 1,
     "unknown line skipped: ZZZ\\x01"},
    {"negative_graphic_size", "Q0,0,-1,5\r\nE\r\n", 1, "malformed line"},
    {"too_few_fields", "BE,10,20\r\nE\r\n", 1, "malformed line"},
    {"qr_module_zero", "W1,1,5,2,M,8,0,1,0\r\nAE\r\n", 1,
     "module size 0 clipped"},
    {"qr_level_not_lmqh", "W1,1,5,2,X,8,5,1,0\r\nAE\r\n", 1,
     "not L, M, Q or H"},
    {"barcode_rotation_out_of_range", "BE,1,1,2,6,80,7,0,X\r\nE\r\n", 1,
     "rotation 7 is not 0..3"},
    {"text_rotation_field", "A1,1,1,1,1,0,9E,X\r\nE\r\n", 1,
     "does not start with 0..3"},
    {"label_length_out_of_range", "^Q0,3\rLo,0,0,1,1\r\nE\r\n", 1,
     "label length 0 mm"},
    {"unknown_symbology", "BZZ,10,10,2,6,80,0,0,123\r\nE\r\n", 1,
     "not drawn: unknown symbology"},
    {"data_the_symbology_cannot_take", "B13,10,10,2,6,80,0,0,ABC\r\nE\r\n", 1,
     "not drawn"},
    {"too_many_elements", repeat("Lo,0,0,1,1\r\n", 20001) + "E\r\n", 1,
     "more than 20000 elements"},
    {"graphics_past_the_label_byte_cap",
     repeat("Q0,0,600,9600\r" + std::string(600 * 9600, '\x01'), 12) + "E\r\n",
     1, "label holds more than 67108864 bytes"},
    {"too_many_codes", repeat("BE,0,0,1,1,1,0,0,A\r\n", 1001) + "E\r\n", 1,
     "more than 1000 codes"},
    // Five bar images of 5600 x 9600 dots are more than a label may draw.
    {"drawn_dots_past_the_budget",
     repeat("B3,0,0,40,40,9600,0,0,WWWWWWWWWWWW\r\n", 5) + "E\r\n", 1,
     "dots of codes and text"},
    {"barcode_wider_than_any_canvas",
     "BE,0,0,64,64,10,0,0," + std::string(50, 'W') + "\r\nE\r\n", 1,
     "wider than the largest canvas"},
    {"qr_code_larger_than_any_canvas",
     "W0,0,5,2,L,8,64,2900,0\r\n" + std::string(2900, 'x') + "E\r\n", 1,
     "larger than the largest canvas"},
};

// The table's cases register under Faults/MalformedStream, so the plain TESTs named
// MalformedStream below don't mix fixtures with them.
class MalformedStream : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedStream, IsServedToItsEndWithAWarning) {
  const MalformedCase &test = GetParam();
  auto run = run_printer(test.bytes);
  EXPECT_EQ(run.labels.size(), test.labels);
  EXPECT_TRUE(run.warned(test.warning))
      << (run.warnings.empty() ? "no warning" : run.warnings.front());
  // With no labels, as in the row whose QR count swallows the rest, this loop checks nothing and
  // the run's own warning is the whole evidence.
  for (const auto &label : run.labels)
    EXPECT_FALSE(label.warnings.empty()) << "the JSON carries the warning";
}

INSTANTIATE_TEST_SUITE_P(Faults, MalformedStream,
                         testing::ValuesIn(kMalformedCases),
                         pelu::test::row_name);

TEST(MalformedStream, RandomBytesThenAValidLabel) {
  // The fixed seed gives the same noise on every run, so a failing round can be repeated.
  std::mt19937 random(20261222);
  for (int round = 0; round < 20; ++round) {
    std::string noise(1 << 14, '\0');
    for (char &byte : noise) byte = char(random());
    // Whatever state the noise leaves, a lone line ending resynchronises
    // unless a raw-data count swallows the rest; either way no crash.
    auto run = run_printer(noise + "\r\nLo,0,0,5,5\r\nE\r\n", 997);
    // Labels are not checked, as a count in the noise may have taken the valid one as data.
    EXPECT_FALSE(run.warnings.empty()) << "round " << round;
  }
}

TEST(MalformedStream, WarningsPerLabelAreCapped) {
  auto run = run_printer(repeat("??\r\n", 1000) + "Lo,0,0,1,1\r\nE\r\n");
  ASSERT_EQ(run.labels.size(), 1u);
  EXPECT_EQ(run.labels[0].warnings.size(), pelu::emu::kMaxWarnings);
  // Kept and dropped warnings add up to the 1000 bad lines.
  EXPECT_EQ(run.labels[0].warnings_dropped, 1000 - pelu::emu::kMaxWarnings);
}

TEST(MalformedStream, CanvasIsCappedAtItsMaximum) {
  pelu::emu::Config config;
  config.dpi = 1200;
  config.width_mm = 1000;
  // 1000 mm at 1200 dpi is about 47,244 dots both ways, far beyond either limit.
  auto run = run_printer("^Q1000,3\rE\r\n", SIZE_MAX, config);
  ASSERT_EQ(run.labels.size(), 1u);
  EXPECT_EQ(run.labels[0].width_dots, pelu::emu::kMaxCanvasWidth);
  EXPECT_EQ(run.labels[0].height_dots, pelu::emu::kMaxCanvasHeight);
  EXPECT_TRUE(run.warned("capped to 4800 x 9600"));
}

TEST(StatusQuery, AnswersWithLabelsPendingElementsAndWarnings) {
  auto run = run_printer("Lo,0,0,1,1\r\nE\r\nLo,0,0,1,1\r\n??\r\n~S\r\n");
  EXPECT_EQ(run.replies, "READY,1,1,1\r\n");
}

}  // namespace
