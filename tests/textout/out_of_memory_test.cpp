// When memory for the glyph table or an image cannot be had, the call
// releases what it made and returns -1 without sending anything.
//
// This binary replaces the global allocation functions (all on malloc and
// free) so that a test can refuse one nothrow array allocation of a given
// size: the glyph table and the raster images are allocated that way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "graphic.h"
#include "printer_peer.h"
#include "text_fixture.h"
#include "row_name.h"

namespace {

// The size of the next nothrow array allocation to refuse; 0: none.
std::size_t refused_size = 0;

void *Allocate(std::size_t size) {
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void *operator new(std::size_t size) {
  return Allocate(size);
}
void *operator new[](std::size_t size) {
  return Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  if (refused_size != 0 && size == refused_size) {
    refused_size = 0;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void *block) noexcept {
  std::free(block);
}
void operator delete[](void *block) noexcept {
  std::free(block);
}
void operator delete(void *block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void *block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
  std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
  std::free(block);
}

namespace textout_test {
namespace {

enum class Block { kGlyphTable, kLine, kWorkMap, kTurned };

struct MemoryCase {
  const char *name;
  Block refused;
  bool grey;
  int rotation;
};
void PrintTo(const MemoryCase &row, std::ostream *out) {
  *out << row.name;
}

// The size in which a call allocated a block, from what the previous call
// left in the maps (a grey line is allocated one byte per pixel).
std::size_t Allocated_Size(Block block) {
  switch (block) {
    case Block::kGlyphTable:
      return 256 * sizeof(TT_Glyph);
    case Block::kLine:
      return static_cast<std::size_t>(bit.rows) *
             (smooth ? bit.width : bit.cols);
    case Block::kWorkMap:
      return static_cast<std::size_t>(small_bit.size);
    case Block::kTurned:
      return static_cast<std::size_t>(r_bit.rows) *
             (smooth ? r_bit.width : r_bit.cols);
  }
  return 0;
}

class OutOfMemory : public TextOutTest,
                    public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(OutOfMemory, CallReleasesEverythingAndSendsNothing) {
  const MemoryCase &row = GetParam();
  smooth = row.grey;
  pelu::test::RecordChannel printer;
  ASSERT_EQ(
      ecTextOutR(0, 0, 40, kDejaVuSans.c_str(), "Memory", 33, row.rotation), 1);
  printer.records();
  refused_size = Allocated_Size(row.refused);
  ASSERT_GT(refused_size, 0u);

  EXPECT_EQ(
      ecTextOutR(0, 0, 40, kDejaVuSans.c_str(), "Memory", 33, row.rotation),
      -1);
  EXPECT_EQ(refused_size, 0u) << "the block was never asked for";
  EXPECT_TRUE(printer.records().empty());
  // The fixture checks that every engine object and map was released.

  EXPECT_EQ(
      ecTextOutR(0, 0, 40, kDejaVuSans.c_str(), "Memory", 33, row.rotation), 1);
  EXPECT_TRUE(Read_Upload(printer.records()));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, OutOfMemory,
    ::testing::Values(MemoryCase{"glyph_table", Block::kGlyphTable, false, 0},
                      MemoryCase{"line", Block::kLine, false, 0},
                      MemoryCase{"turned_90", Block::kTurned, false, 90},
                      MemoryCase{"turned_180", Block::kTurned, false, 180},
                      MemoryCase{"grey_line", Block::kLine, true, 0},
                      MemoryCase{"grey_work_map", Block::kWorkMap, true, 0},
                      MemoryCase{"grey_turned_270", Block::kTurned, true, 270}),
    pelu::test::row_name);

// A line whose image would exceed what one buffer can hold is refused the
// same way.
TEST_F(TextOutTest, LineTooLargeForABufferIsRefused) {
  pelu::test::RecordChannel printer;
  border = 100000;
  EXPECT_EQ(ecTextOut(0, 0, 24, kUnicodeFont.c_str(), "A"), -1);
  EXPECT_TRUE(printer.records().empty());
}

}  // namespace
}  // namespace textout_test
