// The emulator as a library, through its one header: what `pelu preview`
// and the live view get for a byte stream.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "image_helpers.h"
#include "pelu_emulator.h"

namespace {

// The span only points at the text, so the text must outlive it. The string literals used here do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

TEST(Library, RenderStreamGivesEveryLabelAsPngAndReport) {
  // The first label ends with E. The second has no E and is completed by the end of the stream;
  // its code takes the 5 bytes of HELLO by count, and ZZ is left over as an unknown line.
  auto labels = pelu::emu::render_stream(bytes_of(
      "Lo,10,10,50,20\r\nE\r\n"
      "W20,20,5,2,M,8,4,5,0\r\nHELLO\r\nZZ\r\n"));  // second one pending
  ASSERT_EQ(labels.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto &label = labels[std::size_t(i)];
    EXPECT_EQ(label.number, i + 1);
    EXPECT_EQ(label.image_name, "label-000" + std::to_string(i + 1) + ".png");
    auto image = pelu::test::load_png(label.png);
    ASSERT_TRUE(image) << label.error;
    EXPECT_EQ(image->width, label.width_dots);
    EXPECT_EQ(image->height, label.height_dots);
    auto report = nlohmann::json::parse(label.json);
    EXPECT_EQ(report["image"], label.image_name);
    EXPECT_EQ(report["warnings"].size(), label.warnings.size());
  }
  EXPECT_TRUE(labels[0].warnings.empty());
  // The warning belongs to the label being built when the line was read, so the first label stays
  // free of it.
  EXPECT_EQ(labels[1].warnings,
            std::vector<std::string>{"unknown line skipped: ZZ"});
  auto found = pelu::test::decode(*pelu::test::load_png(labels[1].png));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, "HELLO");
}

TEST(Library, EmulatorAnswersTheStatusQueryOfTheStreamItEnds) {
  int seen = 0;
  pelu::emu::Emulator printer(
      {}, [&](const pelu::emu::RenderedLabel &label) { seen = label.number; });
  // The reply comes back from feed itself. Its three numbers are labels done, elements pending and
  // warnings: no label yet, one rectangle waiting, nothing wrong.
  EXPECT_EQ(printer.feed(bytes_of("Lo,0,0,8,8\r\n~S\r\n")), "READY,0,1,0\r\n");
  // E completes the label, but this query has no line end, so feed cannot yet tell that the line
  // is finished and returns nothing.
  EXPECT_EQ(printer.feed(bytes_of("E\r\n~S")), "");
  EXPECT_EQ(seen, 1);
  // The end of the stream completes the open line and answers it. The count of 1 warning is for
  // the line without an end.
  EXPECT_EQ(printer.end_of_stream(), "READY,1,0,1\r\n");
  EXPECT_EQ(printer.labels_done(), 1);
}

}  // namespace
