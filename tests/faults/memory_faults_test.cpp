// Allocation failure inside a text-out call: each allocation of one call is
// made to fail in turn, and after every such call nothing has leaked, no
// image or glyph table is left behind, and the next call sends the very
// graphic of an undisturbed one.
//
// The library's own allocations (the rasteriser and the engine layer, all
// through the C++ allocation functions) must never fail silently: the call
// gives -1 and sends nothing, or it sends the undisturbed graphic. FreeType
// absorbs some failures of its own (a module or an optional table it does
// without), which may change the pixels; there the call still gives -1 with
// nothing sent, or a well-formed graphic.
#include <cstdio>
#include <cwchar>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failing_allocator.h"
#include "pelu.h"
#include "printer_peer.h"
#include "row_name.h"

namespace {

using Records = std::vector<std::string>;

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TextOutCase {
  const char *name;
  int smooth;
  int hinted;
  std::function<int()> call;
  faults::Counted counted;
};

void PrintTo(const TextOutCase &row, std::ostream *out) {
  *out << row.name;
}

int narrow() {
  return ecTextOut(10, 20, 24, kFont, "Label 42, ok");
}
int turned() {
  return ecTextOutR(10, 20, 24, kFont, "Up", 16, 90);
}
int wide() {
  return ecTextOutW(10, 20, 24, kFont, L"W\x20ac\x4e2d");
}
int grey() {
  return ecTextOut(10, 20, 18, kFont, "Grey");
}

using faults::Counted;
// Every allocation is swept with hinting off: FreeType 2.12 dereferences a
// null bytecode context when it cannot allocate one while loading a hinted
// glyph, a crash inside FreeType that no caller can prevent.
const TextOutCase kCases[] = {
    {"Narrow", 0, 1, narrow, Counted::kCxxOnly},
    {"TurnedBy90", 0, 1, turned, Counted::kCxxOnly},
    {"Wide", 0, 1, wide, Counted::kCxxOnly},
    {"Grey", 1, 1, grey, Counted::kCxxOnly},
    {"NarrowEveryAllocation", 0, 0, narrow, Counted::kEvery},
    {"TurnedBy90EveryAllocation", 0, 0, turned, Counted::kEvery},
    {"WideEveryAllocation", 0, 0, wide, Counted::kEvery},
    {"GreyEveryAllocation", 1, 0, grey, Counted::kEvery},
};

// A graphic as Qprint sends it at (10, 20): the header byte by byte, CR,
// then one record per row, all rows of the announced size.
bool well_formed_graphic(const Records &records) {
  std::string header;
  std::size_t at = 0;
  for (; at < records.size() && records[at] != "\r"; ++at) {
    if (records[at].size() != 1) return false;
    header += records[at];
  }
  if (at == records.size()) return false;
  int row_bytes = 0, rows = 0;
  char end = 0;
  if (std::sscanf(header.c_str(), "Q10,20,%d,%d%c", &row_bytes, &rows, &end) !=
      2)
    return false;
  const std::size_t row_records = records.size() - at - 1;
  if (row_bytes == 0) return row_records == 0;
  if (row_records != static_cast<std::size_t>(rows)) return false;
  for (++at; at < records.size(); ++at)
    if (records[at].size() != static_cast<std::size_t>(row_bytes)) return false;
  return true;
}

class AllocationFailureTest : public ::testing::TestWithParam<TextOutCase> {
 protected:
  void SetUp() override {
    smooth = GetParam().smooth;
    hinted = GetParam().hinted;
  }
  void TearDown() override {
    smooth = 0;
    hinted = 1;
  }

  // One call, with the allocation numbered `failing_index` refused.
  int call_failing(long failing_index, faults::AllocationTally &tally) {
    faults::FailingAllocation failing(failing_index, GetParam().counted);
    const int result = GetParam().call();
    tally = failing.finish();
    return result;
  }

  void expect_sent(int result, const Records &sent, const Records &undisturbed,
                   const std::string &where) {
    if (result == -1) {
      EXPECT_TRUE(sent.empty()) << where << ": failed after sending";
      return;
    }
    EXPECT_EQ(result, 1) << where;
    if (GetParam().counted == Counted::kCxxOnly) {
      EXPECT_TRUE(sent == undisturbed)
          << where << ": the failure was swallowed and another graphic sent";
    } else {
      EXPECT_TRUE(well_formed_graphic(sent)) << where;
    }
  }

  void expect_nothing_left_behind(const std::string &where) {
    EXPECT_EQ(glyphs, nullptr) << where;
    EXPECT_EQ(bit.bitmap, nullptr) << where;
    EXPECT_EQ(r_bit.bitmap, nullptr) << where;
    EXPECT_EQ(small_bit.bitmap, nullptr) << where;
  }

  pelu::test::RecordChannel printer_;
};

TEST_P(AllocationFailureTest, EachFailurePointFailsCleanly) {
  // The undisturbed call, twice: the first warms whatever the C library
  // sets up once, the second counts the allocations of one call.
  ASSERT_EQ(GetParam().call(), 1);
  const Records undisturbed = printer_.records();
  ASSERT_TRUE(well_formed_graphic(undisturbed));
  faults::AllocationTally counted;
  ASSERT_EQ(call_failing(-1, counted), 1);
  ASSERT_EQ(printer_.records(), undisturbed);
  EXPECT_EQ(counted.live, 0) << "an undisturbed call leaks";
  ASSERT_GT(counted.attempts, 0);

  long refused_calls = 0;
  for (long index = 0;; ++index) {
    const std::string where = "allocation " + std::to_string(index) + " of " +
                              std::to_string(counted.attempts);
    faults::AllocationTally tally;
    const int result = call_failing(index, tally);
    if (!tally.failed) break;  // past the call's last allocation
    if (result == -1) ++refused_calls;
    expect_sent(result, printer_.records(), undisturbed, where);
    EXPECT_EQ(tally.live, 0) << where << ": blocks leaked";
    expect_nothing_left_behind(where);
    EXPECT_EQ(GetParam().call(), 1) << "next call after " << where;
    EXPECT_TRUE(printer_.records() == undisturbed)
        << "next call after " << where;
  }
  EXPECT_GT(refused_calls, 0);
  RecordProperty("allocations_per_call", std::to_string(counted.attempts));
}

// A font whose metrics ask for a line image of gigabytes (found by the font
// fuzz target): the call is refused before anything is sent.
TEST(HugeLineImage, IsRefusedWithNothingSent) {
  const std::string font = std::string(PELU_FUZZ_DIR) +
                           "/regressions/font/line_image_of_gigabytes.ttf";
  pelu::test::RecordChannel printer;
  for (int rotation : {0, 90, 180}) {
    EXPECT_EQ(ecTextOutR(10, 20, 18, font.c_str(), "Label 42", 30, rotation),
              -1)
        << rotation;
    EXPECT_TRUE(printer.records().empty()) << rotation;
  }
  EXPECT_EQ(bit.bitmap, nullptr);
  EXPECT_EQ(r_bit.bitmap, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, AllocationFailureTest, ::testing::ValuesIn(kCases),
                         pelu::test::row_name);

}  // namespace
