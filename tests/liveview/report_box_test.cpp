// The box the report gives each drawn element, which the live view
// outlines: every black dot of the element lies inside it, a quarter turn
// swaps its sides, and an element that was not drawn has none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "pelu_emulator.h"

namespace {

using namespace std::string_literals;

struct Box {
  int x, y, width, height;
};

struct Drawn {
  nlohmann::json element;
  pelu::test::Image image;
};

// The PNG decoded by way of a file of this process's own.
pelu::test::Image decode_png(const std::vector<std::uint8_t> &png) {
  auto path = std::filesystem::temp_directory_path() /
              ("liveview-box-" + std::to_string(getpid()) + ".png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(png.data()),
             std::streamsize(png.size()));
  auto image = pelu::test::load_png(path);
  std::filesystem::remove(path);
  EXPECT_TRUE(image);
  return image.value_or(pelu::test::Image{});
}

// The one element of a label made of `line`, and the label's image.
Drawn draw_one(const std::string &line) {
  std::string stream = line + "\r\nE\r\n";
  auto labels = pelu::emu::render_stream(
      {reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size()});
  EXPECT_EQ(labels.size(), 1u);
  auto report = nlohmann::json::parse(labels.at(0).json);
  return {report["elements"].at(0), decode_png(labels.at(0).png)};
}

Box box_of(const nlohmann::json &element) {
  const auto &box = element.at("box");
  return {box.at("x"), box.at("y"), box.at("width"), box.at("height")};
}

// True when no black dot lies outside the box and some lies inside.
bool holds_all_ink(const pelu::test::Image &image, const Box &box) {
  bool inside = false;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!image.black(x, y)) continue;
      if (x < box.x || y < box.y || x >= box.x + box.width ||
          y >= box.y + box.height)
        return false;
      inside = true;
    }
  }
  return inside;
}

struct Case {
  const char *name;
  std::string upright;  // the element as sent
  std::string turned;   // the same turned a quarter, or empty
};

TEST(ReportBox, HoldsEveryDotOfItsElementAndTurnsWithIt) {
  const Case cases[] = {
      {"rectangle", "Lo,110,23,10,20", ""},
      {"graphic", "Q5,6,2,3\r\xff\x0f\x81\x80\x00\x01"s, ""},
      {"printer-font text", "A3,30,40,2,1,0,0E,Box me",
       "A3,30,40,2,1,0,1E,Box me"},
      {"sized text", "AT1,20,30,40,24,2,0,font,0,Wide",
       "AT1,20,30,40,24,2,1,font,0,Wide"},
      {"barcode with text", "BE,40,50,2,4,60,0,1,PELU-1",
       "BE,40,50,2,4,60,1,1,PELU-1"},
      {"QR code", "W60,70,2,1,M,8,3,5,0\r\nhello",
       "W60,70,2,1,M,8,3,5,1\r\nhello"},
  };
  for (const Case &row : cases) {
    SCOPED_TRACE(row.name);
    Drawn upright = draw_one(row.upright);
    ASSERT_TRUE(upright.element.contains("box")) << upright.element;
    Box box = box_of(upright.element);
    EXPECT_TRUE(holds_all_ink(upright.image, box)) << upright.element;
    if (row.turned.empty()) continue;
    Drawn turned = draw_one(row.turned);
    Box turned_box = box_of(turned.element);
    EXPECT_EQ(turned_box.x, box.x);
    EXPECT_EQ(turned_box.y, box.y);
    EXPECT_EQ(turned_box.width, box.height);
    EXPECT_EQ(turned_box.height, box.width);
    EXPECT_TRUE(holds_all_ink(turned.image, turned_box)) << turned.element;
  }
}

TEST(ReportBox, NoneForAnElementNotDrawn) {
  Drawn skipped = draw_one("B13,20,80,2,4,60,0,0,NOT DIGITS");
  EXPECT_FALSE(skipped.element.contains("box")) << skipped.element;
}

}  // namespace
