// Text boxes through the C interface, measured on the emulator renderer's
// PNG: where lines break, how they align and sit in the box, fitting,
// turning and reversing; and every refusal naming the key to change.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_handles.h"
#include "pelu_label.h"

namespace {

// The label's first copy as the renderer draws it, dot by dot.
struct Dots {
  // The size is that of the decoded image, and grey holds width * height values, row after row
  // from the top.
  int width = 0, height = 0;
  std::vector<unsigned char> grey;
  // Values up to 127 count as black. The position isn't checked, so callers must stay within width
  // and height.
  bool black(int x, int y) const { return grey[y * width + x] < 128; }
};

// Ink extents of a band of rows.
struct Band {
  // As both ends are inclusive, a band one dot wide has left equal to right.
  int left = 0, right = 0, top = 0, bottom = 0;  // right, bottom inclusive
};

// The label holding `element` (its keys after the type) at 100, 50.
constexpr int kBoxX = 100, kBoxY = 50;

// The 100 and 50 written here must stay the same as kBoxX and kBoxY, which the measuring functions
// use to find the box. The keys are put in as they are, without a comma at their end.
std::string text_box(const std::string &keys) {
  return R"({"type": "textbox", "x": 100, "y": 50, )" + keys + "}";
}

// Gives nothing when a step fails, so callers test the result before they measure.
std::optional<Dots> rendered(const std::string &element) {
  Label label(pelu_label_new(203, 800, 600));
  if (pelu_label_add_element(label.get(), element.c_str()) != PELU_LABEL_OK) {
    // ASSERT can't be used in a function that returns a value, so the failure is recorded with the
    // message and the function returns by itself.
    ADD_FAILURE() << pelu_label_error_message();
    return std::nullopt;
  }
  std::unique_ptr<pelu_label_preview, PreviewFree> preview(
      pelu_label_render(label.get()));
  if (!preview) return std::nullopt;
  size_t length = 0;
  // The bytes are read while the preview is still held; the dots are then copied out, so the
  // result doesn't depend on it.
  const unsigned char *png = pelu_label_preview_png(preview.get(), &length);
  png_image image{};
  // libpng's simplified reader wants a zeroed structure with its version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png, length)) return {};
  // The format is set between the two reading calls: it makes libpng convert to one grey byte per
  // dot, and PNG_IMAGE_SIZE below is worked out from it.
  image.format = PNG_FORMAT_GRAY;
  Dots dots;
  dots.width = static_cast<int>(image.width);
  dots.height = static_cast<int>(image.height);
  dots.grey.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows packed without padding, which the index y * width + x in Dots
  // relies on.
  if (!png_image_finish_read(&image, nullptr, dots.grey.data(), 0, nullptr))
    return std::nullopt;
  return dots;
}

// The bands of rows with ink inside the box, split by rows without; a gap
// of a few rows is one line's, between a letter and the mark above it.
std::vector<Band> lines_of_ink(const Dots &dots, int box_width,
                               int box_height) {
  constexpr int kMarkGap = 4;
  std::vector<Band> bands;
  // Starting at the full gap makes the first row with ink open a band. Starting at 0 would reach
  // bands.back() with no band there.
  int blank_rows = kMarkGap;
  for (int y = kBoxY; y < kBoxY + box_height; ++y) {
    std::optional<Band> row;
    for (int x = kBoxX; x < kBoxX + box_width; ++x) {
      if (!dots.black(x, y)) continue;
      // Columns are visited from left to right, so the first black dot sets the left end and the
      // last one seen leaves the right end.
      if (!row) row = Band{x, x, y, y};
      row->right = x;
    }
    if (!row) {
      ++blank_rows;
      continue;
    }
    // With ink down to row 70 and again from row 74, three rows are blank and it stays one line;
    // with ink again from row 75, four are blank and a new line begins.
    if (blank_rows >= kMarkGap) bands.push_back(*row);
    blank_rows = 0;
    Band &band = bands.back();
    // A band grows to its widest row. For a band just opened these lines change nothing, as it is
    // a copy of that same row.
    band.left = std::min(band.left, row->left);
    band.right = std::max(band.right, row->right);
    band.bottom = y;
  }
  return bands;
}

// No ink outside the box.
bool ink_only_inside(const Dots &dots, int box_width, int box_height) {
  // The whole label is searched, not just the box's surroundings. The box is half open: a box 200
  // wide covers columns 100 to 299, and column 300 is already outside.
  for (int y = 0; y < dots.height; ++y) {
    for (int x = 0; x < dots.width; ++x) {
      bool in_box = x >= kBoxX && x < kBoxX + box_width && y >= kBoxY &&
                    y < kBoxY + box_height;
      if (!in_box && dots.black(x, y)) return false;
    }
  }
  return true;
}

// A side bearing of a glyph at 30 dots is a few dots.
constexpr int kBearing = 4;

// justified means that the ink reaches both sides, and any leaves the place of the first line
// untested.
enum class Expect { left, right, center, justified, any };

struct LayoutCase {
  const char *what;
  const char *keys;  // the box is 400 × 300 dots unless the keys say
  // These must repeat the width and height in the keys, since the measuring goes by them and
  // doesn't read the JSON.
  int width, height;
  // Lines are counted by their ink, so an empty paragraph isn't one: "a\nb\n\nc" counts as 3.
  std::size_t lines;
  Expect first_line;  // where the first line's ink sits
};

// At 30 dots DejaVu Sans's "aaaa " is about 83 dots wide.
const LayoutCase kLayouts[] = {
    {"wraps at spaces",
     R"("width": 200, "height": 300, "size_dots": 30,
        "text": "aaaa bbbb cccc dddd eeee")",
     200, 300, 3, Expect::left},
    {"line breaks start paragraphs",
     R"("width": 400, "height": 300, "size_dots": 30, "text": "a\nb\n\nc")",
     400, 300, 3, Expect::left},
    {"a long word breaks between characters",
     R"("width": 200, "height": 300, "size_dots": 30,
        "text": "abcdefghijklmnopqrstuvwxyz")",
     200, 300, 3, Expect::any},
    {"right",
     R"("width": 400, "height": 300, "size_dots": 30, "align": "right",
        "text": "aaaa bbbb cccc dddd eeee")",
     400, 300, 2, Expect::right},
    {"center",
     R"("width": 400, "height": 300, "size_dots": 30, "align": "center",
        "text": "aaaa bbbb cccc dddd eeee")",
     400, 300, 2, Expect::center},
    {"justify",
     R"("width": 400, "height": 300, "size_dots": 30, "align": "justify",
        "text": "aaaa bbbb cccc dddd eeee")",
     400, 300, 2, Expect::justified},
    {"a right-to-left paragraph starts right",
     R"("width": 400, "height": 300, "size_dots": 30, "text": "שלום עולם")",
     400, 300, 1, Expect::right},
    {"unless told otherwise",
     R"("width": 400, "height": 300, "size_dots": 30, "align": "left",
        "text": "שלום עולם")",
     400, 300, 1, Expect::left},
    {"fit shrinks it into the box",
     R"("width": 400, "height": 100, "size_dots": 60, "fit": true,
        "text": "aaaa bbbb cccc dddd eeee ffff")",
     400, 100, 2, Expect::left},
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

// In a box of 200 dots two words of about 83 fit and a third doesn't, so five words take 3 lines;
// in 400 dots four fit, about 332, and the fifth makes the second line.
TEST_P(Layouts, LinesAndTheirPlace) {
  const LayoutCase &layout = GetParam();
  std::optional<Dots> dots = rendered(text_box(layout.keys));
  ASSERT_TRUE(dots) << pelu_label_error_message();
  EXPECT_TRUE(ink_only_inside(*dots, layout.width, layout.height));
  std::vector<Band> lines = lines_of_ink(*dots, layout.width, layout.height);
  // ASSERT, since the first line is taken next and an empty list has none.
  ASSERT_EQ(lines.size(), layout.lines);
  const Band &first = lines.front();
  // Both gaps are 0 when the ink touches the side: in a box 200 wide the last column is 100 + 200
  // - 1 = 299.
  int left_gap = first.left - kBoxX;
  int right_gap = kBoxX + layout.width - 1 - first.right;
  switch (layout.first_line) {
    case Expect::left:
      EXPECT_LE(left_gap, kBearing);
      // The far gap is tested as well, or a line that fills the box would pass as set to the left,
      // to the right or in the middle.
      EXPECT_GT(right_gap, kBearing);
      break;
    case Expect::right:
      EXPECT_LE(right_gap, kBearing);
      EXPECT_GT(left_gap, kBearing);
      break;
    case Expect::center:
      // Two dots of difference leave room for rounding and for unequal bearings of the first and
      // last letter.
      EXPECT_LE(std::abs(left_gap - right_gap), 2);
      EXPECT_GT(left_gap, kBearing);
      break;
    case Expect::justified:
      EXPECT_LE(left_gap, kBearing);
      EXPECT_LE(right_gap, kBearing);
      // The paragraph's last line stays at its start.
      EXPECT_GT(kBoxX + layout.width - 1 - lines.back().right, kBearing);
      break;
    case Expect::any:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(TextBox, Layouts, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase> &info) {
                           // googletest takes only letters, digits and underscores in such names,
                           // so "wraps at spaces" becomes wraps_at_spaces. The names must differ
                           // after this, or the suite is refused.
                           std::string name;
                           for (const char *c = info.param.what; *c != '\0';
                                ++c)
                             name +=
                                 std::isalnum(static_cast<unsigned char>(*c))
                                     ? *c
                                     : '_';
                           return name;
                         });

// Where the first of two lines ends tells where it broke: at the break
// opportunity, or (where there is none) between the characters that fill
// the line.
struct BreakCase {
  const char *text;
  const char *font;
  int width;
  // A limit set between the two possible ends of the first line: the Thai line ends at 114 if it
  // breaks between the words and beyond 120 if it fills the box.
  int opportunity_ends_before;  // dots into the box, at 30 dots
  bool breaks_at_the_opportunity;
};

TEST(TextBox, LinesBreakWhereLineBreakingAllows) {
  const BreakCase kBreaks[] = {
      // "aaaa-" ends short of where "aaaa-b" would,
      {"aaaa-bbbb", "DejaVu Sans", 110, 92, true},
      // there is no break at a no-break space,
      {"aaaa\\u00a0bbbb", "DejaVu Sans", 110, 92, false},
      // and Thai breaks between words without spaces: "สวัสดีชาว" ends at
      // 114 dots, "สวัสดีชาวโ" beyond.
      {"สวัสดีชาวโลก", "Garuda", 150, 120, true},
  };
  for (const BreakCase &breaking : kBreaks) {
    std::optional<Dots> dots = rendered(
        text_box("\"width\": " + std::to_string(breaking.width) +
                 R"(, "height": 300, "size_dots": 30, "font": ")" +
                 breaking.font + R"(", "text": ")" + breaking.text + "\""));
    ASSERT_TRUE(dots);
    std::vector<Band> lines = lines_of_ink(*dots, breaking.width, 300);
    ASSERT_EQ(lines.size(), 2u) << breaking.text;
    // Two truth values are compared, so the case also fails when a line breaks early although it
    // shouldn't. With the no-break space the first line must run to dot 92 or further.
    EXPECT_EQ(lines[0].right - kBoxX < breaking.opportunity_ends_before,
              breaking.breaks_at_the_opportunity)
        << breaking.text;
  }
}

// Measures in a box of 400 x 200, so the keys must give that size. -1 stands for a label that
// wasn't drawn or has no ink.
int first_ink_row(const std::string &keys) {
  std::optional<Dots> dots = rendered(text_box(keys));
  if (!dots) return -1;
  std::vector<Band> lines = lines_of_ink(*dots, 400, 200);
  return lines.empty() ? -1 : lines.front().top;
}

TEST(TextBox, VerticalAlignment) {
  const std::string keys =
      R"("width": 400, "height": 200, "size_dots": 30, "text": "aaaa", )";
  int top = first_ink_row(keys + R"("valign": "top")");
  int middle = first_ink_row(keys + R"("valign": "middle")");
  int bottom = first_ink_row(keys + R"("valign": "bottom")");
  // This also catches the -1 of a failed drawing before the rows are compared.
  ASSERT_GE(top, kBoxY);
  EXPECT_GT(middle, top);
  // Doubling avoids halves: with top 60 and bottom 225 the middle may be 142, as 284 - 285 = -1.
  EXPECT_LE(std::abs(2 * middle - top - bottom), 2);
  // The box's height less one line's (about 35 dots at 30).
  EXPECT_NEAR(bottom - top, 200 - 35, 3);
}

TEST(TextBox, LineSpacingScalesTheDistanceOfLines) {
  // Both lines hold the same letter, so the distance between the tops of their ink is the distance
  // of the lines. -1 is returned unless exactly two lines are found.
  auto distance = [](const char *spacing) {
    std::optional<Dots> dots = rendered(
        text_box(std::string(R"("width": 400, "height": 300, "size_dots": 30,
                       "text": "a\na", "line_spacing": )") +
                 spacing));
    if (!dots) return -1;
    std::vector<Band> lines = lines_of_ink(*dots, 400, 300);
    return lines.size() == 2 ? lines[1].top - lines[0].top : -1;
  };
  int single = distance("1");
  // Without this, drawings that all failed would pass, since -1 lies within 2 of 2 * -1.
  ASSERT_GT(single, 0);
  EXPECT_NEAR(distance("2"), 2 * single, 2);
  EXPECT_NEAR(distance("1.5"), 1.5 * single, 2);
}

TEST(TextBox, TurnedAndReversed) {
  Label label(pelu_label_new(203, 800, 600));
  ASSERT_EQ(pelu_label_add_element(label.get(),
                                   text_box(R"("width": 200, "height": 96,
                    "text": "turned", "rotation": 90)")
                                       .c_str()),
            PELU_LABEL_OK)
      << pelu_label_error_message();
  std::unique_ptr<pelu_label_preview, PreviewFree> preview(
      pelu_label_render(label.get()));
  ASSERT_TRUE(preview);
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(pelu_label_preview_box(preview.get(), 0, &x, &y, &width, &height),
            0);
  // A quarter turn swaps the sides: the box of 200 x 96 takes up 96 across and 200 down.
  EXPECT_EQ(width, 96);
  EXPECT_EQ(height, 200);

  std::optional<Dots> dots = rendered(text_box(R"("width": 200, "height": 64,
      "text": "white", "reverse": true)"));
  ASSERT_TRUE(dots);
  int black = 0;
  for (int row = kBoxY; row < kBoxY + 64; ++row)
    for (int column = kBoxX; column < kBoxX + 200; ++column)
      black += dots->black(column, row);
  // The box has 12,800 dots. More than 9,600 must be black, which shows a filled ground, yet not
  // every one, as the letters are left white.
  EXPECT_GT(black, 200 * 64 * 3 / 4);
  EXPECT_LT(black, 200 * 64);
  // Column 300 is the first one right of the box, so the black ground has to end at the box's
  // side.
  EXPECT_FALSE(dots->black(kBoxX + 200, kBoxY));
}

// The message is compared only as far as it is written here, so a case can end before a measured
// number, as "3 lines take " does.
struct Refusal {
  const char *what;
  const char *keys;
  const char *message;
};

const Refusal kRefusals[] = {
    {"too much without fit",
     R"("width": 100, "height": 20, "size_dots": 30,
        "text": "far too much text")",
     "label: /elements/0/text: does not fit the box of 100 × 20 dots at 30 "
     "dots: 3 lines take "},
    {"too much even at the minimum",
     R"("width": 100, "height": 20, "size_dots": 30, "fit": true,
        "min_size_dots": 20, "text": "far too much text")",
     "label: /elements/0/text: does not fit the box of 100 × 20 dots even "
     "at the minimum size of 20 dots: "},
    {"a letter wider than the box",
     R"("width": 10, "height": 100, "size_dots": 40, "text": "W")",
     "label: /elements/0/text: does not fit the box of 10 × 100 dots at 40 "
     "dots: U+0057 'W' alone is wider than the box's 10 dots"},
    {"a character no font has",
     R"("width": 300, "height": 100, "text": "a \ud83a\udd00")",
     "label: /elements/0/text: no installed font has a glyph for U+1E900 "
     "'\xf0\x9e\xa4\x80'; install a font"},
    {"an unknown family",
     R"("width": 300, "height": 100, "text": "a", "font": "No Such Family")",
     "label: /elements/0/font: no installed font has the family \"No Such "
     "Family\""},
    {"a control character", R"("width": 300, "height": 100, "text": "a\tb")",
     "label: /elements/0/text: holds the control character U+0009; only "
     "line breaks"},
    {"an unknown alignment",
     R"("width": 300, "height": 100, "text": "a", "align": "middle")",
     "label: /elements/0/align: must be one of \"left\", \"center\", "
     "\"right\", \"justify\", not \"middle\""},
    {"an unknown vertical alignment",
     R"("width": 300, "height": 100, "text": "a", "valign": "center")",
     "label: /elements/0/valign: must be one of \"top\", \"middle\", "
     "\"bottom\", not \"center\""},
    {"a minimum without fit",
     R"("width": 300, "height": 100, "text": "a", "min_size_pt": 6)",
     "label: /elements/0/min_size_pt: is taken only with \"fit\": true"},
    {"two sizes",
     R"("width": 300, "height": 100, "text": "a", "size_pt": 6,
        "size_dots": 20)",
     "label: /elements/0/size_dots: give size_pt or size_dots, not both"},
    {"line spacing out of range",
     R"("width": 300, "height": 100, "text": "a", "line_spacing": 9)",
     "label: /elements/0/line_spacing: must lie between 0.5 and 5"},
    {"a box beyond the label", R"("width": 750, "height": 100, "text": "a")",
     "label: /elements/0/width: the box reaches to dot 850, beyond the "
     "label's width of 800 dots"},
    {"a box beyond the label's length, turned",
     R"("width": 600, "height": 100, "text": "a", "rotation": 270)",
     "label: /elements/0/width: the box reaches to dot 650, beyond the "
     "label's length of 600 dots"},
    {"an unknown missing-glyph choice",
     R"("width": 300, "height": 100, "text": "a", "missing_glyphs": "skip")",
     "label: /elements/0/missing_glyphs: must be one of \"refuse\", "
     "\"warn\", not \"skip\""},
    {"no text", R"("width": 300, "height": 100)",
     "label: /elements/0/text: is missing"},
};

class TextBoxRefusals : public testing::TestWithParam<Refusal> {};

// A label is made anew for each case, so the counts of 0 at the end speak for the refused element
// alone.
TEST_P(TextBoxRefusals, NameTheKeyAndLeaveTheLabelAsItWas) {
  Label label(pelu_label_new(203, 800, 600));
  EXPECT_NE(
      pelu_label_add_element(label.get(), text_box(GetParam().keys).c_str()),
      PELU_LABEL_OK);
  // The message is cut to the expected length before comparing, so a failure prints both texts
  // side by side.
  EXPECT_EQ(std::string(pelu_label_error_message())
                .substr(0, std::string(GetParam().message).size()),
            GetParam().message);
  // The refusal must leave nothing behind, neither an element nor a warning from a step that came
  // before it.
  EXPECT_EQ(pelu_label_element_count(label.get()), 0);
  EXPECT_EQ(pelu_label_warning_count(label.get()), 0);
}

INSTANTIATE_TEST_SUITE_P(TextBox, TextBoxRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &info) {
                           // Turned into a test name in the same way as the layouts above, so
                           // these texts must also differ once their other characters are
                           // underscores.
                           std::string name;
                           for (const char *c = info.param.what; *c != '\0';
                                ++c)
                             name +=
                                 std::isalnum(static_cast<unsigned char>(*c))
                                     ? *c
                                     : '_';
                           return name;
                         });

TEST(TextBox, MissingGlyphsWarnWhenAsked) {
  // The text is the one that is refused in kRefusals; only the missing_glyphs key differs, and it
  // turns the refusal into a warning.
  const std::string element = text_box(
      R"("width": 300, "height": 100, "text": "a \ud83a\udd00",
         "missing_glyphs": "warn")");
  Label label(pelu_label_new(203, 800, 600));
  ASSERT_EQ(pelu_label_add_element(label.get(), element.c_str()), PELU_LABEL_OK)
      << pelu_label_error_message();
  ASSERT_EQ(pelu_label_warning_count(label.get()), 1);
  EXPECT_EQ(std::string(pelu_label_warning(label.get(), 0)),
            "label: /elements/0/text: no installed font has a glyph for "
            "U+1E900 '\xf0\x9e\xa4\x80'; drawn as empty boxes");

  // From a label file the same, at the element's place in the file.
  std::string file = R"({"width_dots": 800, "length_dots": 600, "elements": [
      {"type": "line", "x": 0, "y": 0, "length": 10}, )" +
                     element + "]}";
  // The name given here takes the place of "label" at the start of the warning.
  Label read(
      pelu_label_read_string(file.data(), file.size(), "notice.json", nullptr));
  ASSERT_TRUE(read);
  ASSERT_EQ(pelu_label_check(read.get()), PELU_LABEL_OK)
      << pelu_label_error_message();
  ASSERT_EQ(pelu_label_warning_count(read.get()), 1);
  // The line before it in the file is element 0, so the text box is named as element 1.
  EXPECT_EQ(std::string(pelu_label_warning(read.get(), 0))
                .substr(0, std::string("notice.json: /elements/1/text").size()),
            "notice.json: /elements/1/text");
}

TEST(TextBox, AFontWithoutTheCharactersFallsBack) {
  // DejaVu Sans has no Devanagari; another installed font gives it.
  Label label(pelu_label_new(203, 800, 600));
  // Text added by this call is refused when the named font lacks its characters, while the text
  // box below, with the same font and text, is drawn.
  EXPECT_NE(pelu_label_add_ttf(label.get(), 10, 10, "नमस्ते", "DejaVu Sans", 0,
                               12, 0, 0),
            PELU_LABEL_OK);
  std::optional<Dots> dots = rendered(text_box(
      R"("width": 300, "height": 100, "font": "DejaVu Sans",
         "text": "नमस्ते")"));
  ASSERT_TRUE(dots);
  // A missing glyph is refused unless a warning is asked for, so getting this far means that an
  // installed font had the characters. The ink has to form a single line.
  EXPECT_EQ(lines_of_ink(*dots, 300, 100).size(), 1u);
}

}  // namespace
