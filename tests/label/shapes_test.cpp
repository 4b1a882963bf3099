// Stock sizes by name, lengths in millimetres or a file's unit, filled
// boxes, ellipses and circles, and the warnings for elements that run past
// the label's edge: through the C interface, as the printer gets the bytes,
// and through the pelu program's standard error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine_handles.h"
#include "pelu_label.h"

namespace {

// The name "shapes.json" given here is what the refusals below begin with. A refused text gives a
// null label, so callers test the label before they use it.
Label from_json(const std::string &text) {
  return Label(
      pelu_label_read_string(text.data(), text.size(), "shapes.json", "."));
}

// The checked label's message, or "" when it checks.
std::string refusal_of(const std::string &text) {
  // A label can be refused in two places, on reading or on checking, and the message is fetched
  // straight after the call that failed. Cases that go through here therefore don't tell which of
  // the two steps refused.
  Label label = from_json(text);
  if (!label) return pelu_label_error_message();
  if (pelu_label_check(label.get()) != PELU_LABEL_OK)
    return pelu_label_error_message();
  return "";
}

// The texts are copied into strings, so they can be compared as one list, order included. A count
// of zero or less gives an empty list.
std::vector<std::string> warnings_of(pelu_label *label) {
  std::vector<std::string> warnings;
  int count = pelu_label_warning_count(label);
  for (int i = 0; i < count; ++i)
    warnings.push_back(pelu_label_warning(label, i));
  return warnings;
}

// ---------------------------------------------------------------- stock

struct StockCase {
  // The name goes into the JSON as it stands, so "4X6" beside "4x6" shows that the case of the
  // letter doesn't matter.
  const char *name;
  int dpi, width_dots, length_dots;
};

// Sizes in inches are whole dots times the resolution, rounded half away
// from zero (1.5 in at 203 dpi is 304.5 dots); sizes in mm as width_mm.
const StockCase kStockCases[] = {
    {"4x6", 203, 812, 1218},       {"4x6", 300, 1200, 1800},
    {"4X6", 203, 812, 1218},       {"4x4", 203, 812, 812},
    {"4x2", 300, 1200, 600},       {"3x1", 203, 609, 203},
    {"2.25x1.25", 203, 457, 254},  {"2.25x1.25", 300, 675, 375},
    {"1.5x1", 203, 305, 203},      {"1.5x1", 300, 450, 300},
    {"2.2x0.5", 203, 447, 102},    {"2.2x0.5", 300, 660, 150},
    {"100x150mm", 203, 799, 1199}, {"100x150mm", 300, 1181, 1772},
    {"62x29mm", 203, 496, 232},    {"62x29mm", 300, 732, 343},
    {"89x36mm", 203, 711, 288},    {"57x32mm", 300, 673, 378},
};

// Some of the sizes worked out: 2.25 in at 203 dpi is 456.75 dots, so 457; 0.5 in is 101.5, so
// 102; 100 mm is 100 * 203 / 25.4 = 799.2, so 799; 29 mm at 300 dpi is 342.52, so 343.
TEST(Stock, NamesGiveTheirDots) {
  for (const StockCase &item : kStockCases) {
    Label label =
        from_json(std::string(R"({"stock": ")") + item.name + R"(", "dpi": )" +
                  std::to_string(item.dpi) + R"(, "elements": []})");
    // ASSERT ends the test here, since the lines after it read from the label and a refused one is
    // null.
    ASSERT_TRUE(label) << pelu_label_error_message();
    EXPECT_EQ(pelu_label_width_dots(label.get()), item.width_dots)
        << item.name << " at " << item.dpi;
    EXPECT_EQ(pelu_label_length_dots(label.get()), item.length_dots)
        << item.name << " at " << item.dpi;
  }
}

TEST(Stock, TheTableReadsAsLabelsOfItsSize) {
  // Without a least count an empty table would pass, as the loop below would have nothing to test.
  int count = pelu_label_stock_count();
  ASSERT_GT(count, 10);
  for (int i = 0; i < count; ++i) {
    std::string name = pelu_label_stock_name(i);
    EXPECT_GT(std::string(pelu_label_stock_description(i)).size(), 5u) << name;
    // No dpi is given, so the label takes its default; the 203 in the expected sizes below stands
    // for that default.
    Label label = from_json(R"({"stock": ")" + name + R"(", "elements": []})");
    ASSERT_TRUE(label) << name;
    ASSERT_EQ(pelu_label_check(label.get()), PELU_LABEL_OK) << name;
    // Within the rounding of one dot of what the millimetres give.
    EXPECT_NEAR(pelu_label_width_dots(label.get()),
                pelu_label_stock_width_mm(i) * 203 / 25.4, 0.5)
        << name;
    EXPECT_NEAR(pelu_label_length_dots(label.get()),
                pelu_label_stock_length_mm(i) * 203 / 25.4, 0.5)
        << name;
  }
  // The index count is one past the last entry. Outside the table the texts come back as null and
  // the measures as -1, which no real size can be.
  EXPECT_EQ(pelu_label_stock_name(count), nullptr);
  EXPECT_EQ(pelu_label_stock_name(-1), nullptr);
  EXPECT_EQ(pelu_label_stock_description(count), nullptr);
  EXPECT_EQ(pelu_label_stock_width_mm(count), -1);
  EXPECT_EQ(pelu_label_stock_length_mm(-1), -1);
}

// One refused label, used for stock sizes and for elements alike. The message is only the start of
// the expected one, so a case may stop before a part it doesn't want to pin.
struct Refusal {
  const char *what;
  std::string json;
  const char *message;
};

// Between them the cases hold which key is named: /stock for a name that isn't found, but the
// width or length key when it stands beside a stock size. The close names are compared in their
// order.
const Refusal kStockRefusals[] = {
    {"unknown name", R"({"stock": "4x7", "elements": []})",
     "shapes.json: /stock: \"4x7\" is no stock size; close ones: \"4x6\", "
     "\"4x4\", \"4x3\" (pelu stock lists them all)"},
    {"mm left out", R"({"stock": "100x150", "elements": []})",
     "shapes.json: /stock: \"100x150\" is no stock size; close ones: "
     "\"100x150mm\""},
    {"stock and a width",
     R"({"stock": "4x6", "width_mm": 100, "elements": []})",
     "shapes.json: /width_mm: give stock or the size, not both; leave out "
     "width_mm"},
    {"stock and a length in dots",
     R"({"stock": "4x6", "length_dots": 100, "elements": []})",
     "shapes.json: /length_dots: give stock or the size, not both"},
    {"no text", R"({"stock": [4, 6], "elements": []})",
     "shapes.json: /stock: must be a text"},
};

TEST(Stock, RefusalsNameTheKeyAndCloseNames) {
  // rfind with position 0 looks only at the start of the text, so it gives 0 exactly when the
  // refusal begins with the message. A label that checks gives "" and so fails the case too.
  for (const Refusal &item : kStockRefusals)
    EXPECT_EQ(refusal_of(item.json).rfind(item.message, 0), 0u)
        << item.what << ": " << refusal_of(item.json);
}

// ---------------------------------------------------------------- wire

// The lines the label's elements send: its stream without the setup lines
// before them and the end of the label after them.
std::string element_lines(const std::string &top, const std::string &elements) {
  // The top keys are joined directly to "elements", so a top that isn't empty must end in a comma,
  // as kDots does.
  Label label = from_json("{" + top + R"("elements": [)" + elements + "]}");
  if (!label) return std::string("refused: ") + pelu_label_error_message();
  // The same top with no elements gives the same setup lines, so whatever the first stream holds
  // beyond them comes from the elements.
  Label empty = from_json("{" + top + R"("elements": []})");
  std::string stream = bytes_of(label.get());
  std::string frame = bytes_of(empty.get());
  std::string end = "E\r\n";
  // An empty label's stream is its setup and then the end line, so cutting the three bytes of
  // "E\r\n" leaves the setup alone.
  std::string setup = frame.substr(0, frame.size() - end.size());
  // Cutting by length is right only if the stream really starts with that setup and finishes with
  // the end line. Otherwise the whole stream comes back with a mark in front, which matches no
  // expected lines and shows in the failure what was sent.
  if (stream.rfind(setup, 0) != 0 || !stream.ends_with(end))
    return "unframed: " + stream;
  // For example, one line "Lo,7,8,107,10\r\n" has 15 bytes: the stream is then the setup plus 18,
  // and the 15 after the setup are returned.
  return stream.substr(setup.size(), stream.size() - setup.size() - end.size());
}

// The expected lines are a std::string because bitmap cases join a text header and raw bytes.
// Those bytes are written as a C string, so a zero byte among them would cut the expected value
// short.
struct WireCase {
  const char *what;
  const char *top;  // keys of the label before "elements"
  const char *elements;
  std::string lines;
};

// There is no dpi here, so these cases count on the default of 203 when they turn millimetres into
// dots. The comma at the end is needed by element_lines.
const char kDots[] = R"("width_dots": 800, "length_dots": 600, )";

// Lo carries start and end, not start and size: 25.4 mm are 203 dots, so the line from 80 ends at
// 283. A line without a thickness is 2 dots thick even in a file in inches, 150 to 152. In the
// bitmaps the highest bit is the leftmost dot. The circle of 4 has its corner at (-3,-3), 18 > 16
// and white, and the next at (-1,-3), 10 and black, so its first row is 0110, 0x60. In the ring's
// second row (-5,-3) gives 34, (-3,-3) 18 and (-1,-3) 10, so it reads 110011, 0xCC.
const WireCase kWireCases[] = {
    // Millimetres beside dots, rounded as the label's size is: 10 mm at
    // 203 dpi are 79.92 dots, 0.5 mm are 4.
    {"line in mm", kDots,
     R"({"type": "line", "x_mm": 10, "y_mm": 5, "length_mm": 25.4,
         "thickness_mm": 0.5})",
     "Lo,80,40,283,44\r\n"},
    {"mm and dots mixed", kDots,
     R"({"type": "line", "x": 7, "y_mm": 1, "length": 100})",
     "Lo,7,8,107,10\r\n"},
    {"the file in mm",
     R"("width_dots": 800, "length_dots": 600, "unit": "mm", )",
     R"({"type": "box", "x": 10, "y": 10, "width": 50, "height": 20,
         "fill": true})",
     "Lo,80,80,480,240\r\n"},
    {"the file in inches at 300 dpi",
     R"("dpi": 300, "width_dots": 1200, "length_dots": 900, "unit": "in", )",
     R"({"type": "line", "x": 1, "y": 0.5, "length": 2})",
     "Lo,300,150,900,152\r\n"},
    {"unit dots as without one",
     R"("width_dots": 800, "length_dots": 600, "unit": "dots", )",
     R"({"type": "line", "x": 10, "y": 20, "length": 100, "thickness": 3})",
     "Lo,10,20,110,23\r\n"},
    {"printer text placed in mm",
     R"("width_dots": 800, "length_dots": 600, "unit": "mm", )",
     R"({"type": "text", "x": 10, "y": 5, "text": "HI"})",
     "A3,80,40,1,1,0,0,HI\r\n"},
    {"bar height in mm", kDots,
     R"({"type": "barcode", "x": 0, "y": 0, "height_mm": 10, "data": "X"})",
     "BE,0,0,2,6,80,0,1,X\r\n"},
    // One line as thick as the box is high: exactly the box, black.
    {"filled box", kDots,
     R"({"type": "box", "x": 5, "y": 6, "width": 200, "height": 100,
         "fill": true})",
     "Lo,5,6,205,106\r\n"},
    {"frame as before", kDots,
     R"({"type": "box", "x": 5, "y": 6, "width": 200, "height": 100,
         "thickness": 4, "fill": false})",
     "Lo,5,6,205,10\r\nLo,5,102,205,106\r\nLo,5,10,9,102\r\n"
     "Lo,201,10,205,102\r\n"},
    // Dot centres at odd doubled coordinates -3..3: a dot is black when
    // x^2 + y^2 <= 16 there.
    {"filled circle of 4", kDots,
     R"({"type": "circle", "x": 1, "y": 2, "diameter": 4, "fill": true})",
     std::string("Q1,2,1,4\r") + "\x60\xF0\xF0\x60"},
    // Inside x^2 + y^2 <= 36 and not inside x^2 + y^2 <= 16.
    {"ring of 6, 1 thick", kDots,
     R"({"type": "circle", "x": 0, "y": 0, "diameter": 6, "thickness": 1})",
     std::string("Q0,0,1,6\r") + "\x78\xCC\x84\x84\xCC\x78"},
    // Full axes 6 and 2: 4x^2 + 36y^2 <= 144 holds for every dot centre
    // (odd x from -5 to 5, y of -1 or 1), as 4 * 25 + 36 = 136.
    {"flat filled ellipse", kDots,
     R"({"type": "ellipse", "x": 0, "y": 0, "width": 6, "height": 2,
         "fill": true})",
     std::string("Q0,0,1,2\r") + "\xFC\xFC"},
    // An inner ellipse of height 0 holds no dot: the ring is the whole.
    {"ellipse with the ring as thick as it can be", kDots,
     R"({"type": "ellipse", "x": 0, "y": 0, "width": 6, "height": 2,
         "thickness": 1})",
     std::string("Q0,0,1,2\r") + "\xFC\xFC"},
};

// Here the bytes must match in full, not just at the start. A refused label fails with its message
// in the output, because element_lines returns that in place of the lines.
TEST(Wire, LengthsFillsAndShapesAsSent) {
  for (const WireCase &item : kWireCases)
    EXPECT_EQ(element_lines(item.top, item.elements), item.lines) << item.what;
}

// Elements are counted from 0 in the paths. 0.05 mm at 203 dpi are 0.4 dots, which round to 0. A
// ring 6 thick is refused on a height of 10, as half of that is 5. The third circle brings the sum
// to 134,250,000 dots, and the refusal names that circle, not the two before it. On a label 100
// dots wide the last column is 99, so x = 100 is refused, while an element that starts inside and
// runs out is only warned of.
const Refusal kElementRefusals[] = {
    {"both forms",
     R"({"elements": [{"type": "line", "x": 1, "x_mm": 1, "y": 0,
                       "length": 5}]})",
     "shapes.json: /elements/0/x_mm: give x or x_mm, not both"},
    {"unknown unit", R"({"unit": "cm", "elements": []})",
     "shapes.json: /unit: must be \"dots\", \"mm\" or \"in\", not \"cm\""},
    {"less than a dot",
     R"({"elements": [{"type": "line", "x": 0, "y": 0, "length_mm": 0.05}]})",
     "shapes.json: /elements/0/length_mm: comes to 0 dots at 203 dpi, less "
     "than the least of 1"},
    {"negative mm",
     R"({"elements": [{"type": "line", "x_mm": -1, "y": 0, "length": 5}]})",
     "shapes.json: /elements/0/x_mm: must lie between 0 and "},
    {"missing in a unit",
     R"({"unit": "mm", "elements": [{"type": "line", "y": 0, "length": 5}]})",
     "shapes.json: /elements/0/x: is missing (a length in millimetres, or "
     "x_mm)"},
    {"dots stay whole",
     R"({"elements": [{"type": "line", "x": 1.5, "y": 0, "length": 5}]})",
     "shapes.json: /elements/0/x: must be a whole number from 0 to 99999, "
     "not 1.5"},
    {"white fill",
     R"({"elements": [{"type": "box", "x": 0, "y": 0, "width": 9,
                       "height": 9, "fill": "white"}]})",
     "shapes.json: /elements/0/fill: must be true or false; the printer only "
     "adds black dots, so white on black comes only as an image with "
     "\"invert\": true"},
    {"filled box with a thickness",
     R"({"elements": [{"type": "box", "x": 0, "y": 0, "width": 9,
                       "height": 9, "fill": true, "thickness": 2}]})",
     "shapes.json: /elements/0/thickness: is no key of a filled box; leave "
     "it out"},
    {"ring too thick",
     R"({"elements": [{"type": "ellipse", "x": 0, "y": 0, "width": 20,
                       "height": 10, "thickness": 6}]})",
     "shapes.json: /elements/0/thickness: is more than half the ellipse's "
     "width or height"},
    {"circle without a diameter",
     R"({"elements": [{"type": "circle", "x": 0, "y": 0, "width": 9}]})",
     "shapes.json: /elements/0/diameter: is missing"},
    {"circle keys on an ellipse",
     R"({"elements": [{"type": "ellipse", "x": 0, "y": 0, "width": 9,
                       "height": 9, "diameter": 9}]})",
     "shapes.json: /elements/0/diameter: is not a known key here"},
    {"ellipse beyond the image side",
     R"({"elements": [{"type": "ellipse", "x": 0, "y": 0, "width": 8001,
                       "height": 9}]})",
     "shapes.json: /elements/0/width: must be a whole number from 1 to 8000"},
    // Two of 8000 x 8000 dots are 128,000,000; 2500 x 2500 more are beyond.
    {"shapes beyond the label's bound",
     R"({"elements": [
         {"type": "circle", "x": 0, "y": 0, "diameter": 8000},
         {"type": "circle", "x": 0, "y": 0, "diameter": 8000},
         {"type": "circle", "x": 0, "y": 0, "diameter": 2500}]})",
     "shapes.json: /elements/2/diameter: takes the label's ellipses and "
     "circles beyond 134217728 dots; draw fewer or smaller ones"},
    {"ellipse starting outside",
     R"({"width_dots": 100, "length_dots": 100, "elements": [
         {"type": "circle", "x": 100, "y": 0, "diameter": 9}]})",
     "shapes.json: /elements/0/x: 100 lies beyond the label's width of 100 "
     "dots"},
};

// The cases that don't give a label size rely on the default one. Messages such as "must lie
// between 0 and " break off before a limit, which leaves that number open.
TEST(Wire, RefusalsNameTheElementAndWhatToChange) {
  for (const Refusal &item : kElementRefusals)
    EXPECT_EQ(refusal_of(item.json).rfind(item.message, 0), 0u)
        << item.what << ": " << refusal_of(item.json);
}

// ---------------------------------------------------------------- edges

struct EdgeCase {
  // A single element and the warnings it should give, placed on a label small enough for the
  // overrun to be worked out by hand.
  const char *what;
  const char *element;
  // Empty when the element fits. These warnings begin at the element's path, without the file name
  // that stands in front of the refusals.
  std::vector<std::string> warnings;
};

// On a label 200 x 100 dots.
const EdgeCase kEdgeCases[] = {
    {"line to the edge",
     R"({"type": "line", "x": 100, "y": 0, "length": 100})",
     {}},
    {"line past the right",
     R"({"type": "line", "x": 150, "y": 0, "length": 100})",
     {"/elements/0: runs 50 dots past the right edge (label 200 dots wide)"}},
    {"vertical line past the bottom",
     R"({"type": "line", "x": 0, "y": 50, "length": 80,
         "direction": "vertical"})",
     {"/elements/0: runs 30 dots past the bottom edge (label 100 dots long)"}},
    {"thick line past the bottom",
     R"({"type": "line", "x": 0, "y": 95, "length": 10, "thickness": 8})",
     {"/elements/0: runs 3 dots past the bottom edge (label 100 dots long)"}},
    {"box past both",
     R"({"type": "box", "x": 190, "y": 90, "width": 20, "height": 20})",
     {"/elements/0: runs 10 dots past the right edge (label 200 dots wide) "
      "and 10 dots past the bottom edge (label 100 dots long)"}},
    {"circle past the right",
     R"({"type": "circle", "x": 180, "y": 0, "diameter": 30})",
     {"/elements/0: runs 10 dots past the right edge (label 200 dots wide)"}},
    {"ellipse inside",
     R"({"type": "ellipse", "x": 0, "y": 0, "width": 200,
                           "height": 100})",
     {}},
    // "hi" is version 1: 21 modules of 4 dots.
    {"QR code past the right",
     R"({"type": "qr", "x": 150, "y": 0, "module": 4, "data": "hi"})",
     {"/elements/0: runs 34 dots past the right edge (label 200 dots wide)"}},
    // Measured only by rendering: see the preview's warnings.
    {"printer text",
     R"({"type": "text", "x": 190, "y": 0, "text": "WIDE"})",
     {}},
};

// The overrun is start plus size less the label's side: the box gives 190 + 20 - 200 = 10 to the
// right and 90 + 20 - 100 = 10 at the bottom, in one warning. The QR code is 21 * 4 = 84 dots
// wide, so 150 + 84 - 200 = 34. An element that ends exactly at the side, 100 + 100 = 200, gives
// none.
TEST(Edges, ElementsPastTheEdgeAreWarnedOf) {
  for (const EdgeCase &item : kEdgeCases) {
    // The case's element is the only one in the list, which is why the expected warnings all say
    // /elements/0.
    Label label = from_json(
        std::string(
            R"({"width_dots": 200, "length_dots": 100, "elements": [)") +
        item.element + "]}");
    ASSERT_TRUE(label) << item.what;
    // Running past the edge doesn't make a label wrong: the check must still pass, and the
    // warnings are read beside it.
    ASSERT_EQ(pelu_label_check(label.get()), PELU_LABEL_OK)
        << item.what << ": " << pelu_label_error_message();
    EXPECT_EQ(warnings_of(label.get()), item.warnings) << item.what;
  }
}

TEST(Edges, ElementsAddedLaterAreWarnedOfInTheirOrder) {
  // The arguments are the resolution, the width and the length in dots, the same 200 x 100 as in
  // the cases above.
  Label label(pelu_label_new(203, 200, 100));
  // This line fits and gives no warning, but it takes index 0, so the box after it is warned of as
  // /elements/1.
  ASSERT_EQ(pelu_label_add_line(label.get(), 0, 0, 50, 2, 0), PELU_LABEL_OK);
  ASSERT_EQ(pelu_label_add_box(label.get(), 150, 0, 60, 20, 2), PELU_LABEL_OK);
  // An element given as JSON counts on from those added by calls. It starts at row 60 and is 50
  // high, so it ends at 110, 10 past the bottom; its 5 mm are 40 dots and stay inside the width.
  ASSERT_EQ(pelu_label_add_element(
                label.get(),
                R"({"type": "ellipse", "x": 0, "y": 60, "width_mm": 5,
                    "height": 50, "fill": true})"),
            PELU_LABEL_OK)
      << pelu_label_error_message();
  EXPECT_EQ(warnings_of(label.get()),
            (std::vector<std::string>{
                "/elements/1: runs 10 dots past the right edge (label 200 dots "
                "wide)",
                "/elements/2: runs 10 dots past the bottom edge (label 100 "
                "dots long)"}));
  // A refused element adds no warning.
  EXPECT_NE(pelu_label_add_box(label.get(), 150, 0, 60, 20, 40), PELU_LABEL_OK);
  // The refused box lies where element 1 does and would also run 10 dots over, but its frame of 40
  // is too thick for a height of 20. A count still at 2 shows that nothing of it was kept.
  EXPECT_EQ(pelu_label_warning_count(label.get()), 2);
  EXPECT_EQ(pelu_label_warning(label.get(), 2), nullptr);
}

// Printer fonts and barcodes are measured as the renderer draws them, in
// a preview; the label's own warnings come first.
TEST(Edges, APreviewMeasuresPrinterDrawnElements) {
  // Elements 0 and 3 are drawn by the printer and run over, element 1 is a line whose overrun is
  // known without drawing, and element 2 fits. The expected order is therefore 1, 0, 3.
  Label label = from_json(R"({"width_dots": 200, "length_dots": 100,
      "elements": [
        {"type": "text", "x": 150, "y": 0, "text": "FAR TOO WIDE"},
        {"type": "line", "x": 150, "y": 0, "length": 100},
        {"type": "text", "x": 0, "y": 40, "text": "fits"},
        {"type": "barcode", "x": 100, "y": 10, "height": 20, "data": "1234"}
      ]})");
  ASSERT_TRUE(label);
  Preview preview(pelu_label_render(label.get()));
  ASSERT_TRUE(preview) << pelu_label_error_message();
  int count = pelu_label_preview_warning_count(preview.get());
  // ASSERT, because the warnings 0 to 2 are turned into strings below and an index past the count
  // gives null.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::string(pelu_label_preview_warning(preview.get(), 0)),
            "/elements/1: runs 50 dots past the right edge (label 200 dots "
            "wide)");
  // Only the end of these two texts is compared here, as the number of dots depends on how wide
  // the renderer draws them.
  for (int i = 1; i < 3; ++i) {
    std::string warning = pelu_label_preview_warning(preview.get(), i);
    EXPECT_TRUE(
        warning.ends_with(" dots past the right edge (label 200 dots wide)"))
        << warning;
  }
  EXPECT_EQ(std::string(pelu_label_preview_warning(preview.get(), 1))
                .rfind("/elements/0: runs ", 0),
            0u);
  EXPECT_EQ(std::string(pelu_label_preview_warning(preview.get(), 2))
                .rfind("/elements/3: runs ", 0),
            0u);
  // Each text character is a cell of the font, so the overrun is whole.
  int box_x = 0, box_width = 0;
  // The box is asked for by the element's index, here 0, while the same element's warning stands
  // at index 1. Null is passed for the two values that aren't needed, and 0 means the call
  // succeeded.
  ASSERT_EQ(pelu_label_preview_box(preview.get(), 0, &box_x, nullptr,
                                   &box_width, nullptr),
            0);
  // The overrun is taken from the drawn box: its left edge plus its width, less the label's 200
  // dots. Warning and box must come from the same measurement for this to hold.
  EXPECT_EQ(std::string(pelu_label_preview_warning(preview.get(), 1)),
            "/elements/0: runs " + std::to_string(box_x + box_width - 200) +
                " dots past the right edge (label 200 dots wide)");
  // The index after the last and a negative one both give null, and the count of a null preview is
  // -1 and not 0, so it can't be taken for a preview without warnings.
  EXPECT_EQ(pelu_label_preview_warning(preview.get(), 3), nullptr);
  EXPECT_EQ(pelu_label_preview_warning(preview.get(), -1), nullptr);
  EXPECT_EQ(pelu_label_preview_warning_count(nullptr), -1);
}

// ---------------------------------------------------------------- tool

// A file of this process's own: ctest runs the tests side by side.
std::string temp_file(const std::string &name) {
  // Within one process the same name gives the same path, so a test must be done with a file
  // before another is written under that name.
  return testing::TempDir() + "pelu-shapes-" + std::to_string(getpid()) + "-" +
         name;
}

// The two streams are kept apart, as the tests are about which of them a text goes to. The exit
// status isn't kept.
struct ToolRun {
  std::string out, err;
};

// The pelu program's standard output and error for a command line.
ToolRun pelu_run(const std::string &arguments) {
  // popen hands over standard output alone, so the shell sends standard error to a file that is
  // read afterwards.
  std::string error_file = temp_file("stderr");
  std::string command =
      std::string(PELU_TOOL) + " " + arguments + " 2>" + error_file;
  ToolRun run;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"),
                                              pclose);
  char chunk[65536];
  size_t count = 0;
  // Appending by count keeps zero bytes, which a label's stream may hold; appending the chunk as a
  // C string would stop at the first.
  while (pipe && (count = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
    run.out.append(chunk, count);
  // Closing the pipe waits for the program to end. Only then is the error file complete, so this
  // must come before the file is opened.
  pipe.reset();
  std::unique_ptr<FILE, int (*)(FILE *)> error(
      std::fopen(error_file.c_str(), "r"), std::fclose);
  while (error && (count = fread(chunk, 1, sizeof chunk, error.get())) > 0)
    run.err.append(chunk, count);
  std::remove(error_file.c_str());
  return run;
}

// The path is the same on each call, so only one written label exists at a time, and the caller
// removes it. The file is closed, and with that flushed, when the function returns, before the
// tool reads it.
std::string written_label(const std::string &json) {
  std::string path = temp_file("label.json");
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "w"),
                                              std::fclose);
  std::fputs(json.c_str(), file.get());
  return path;
}

// The line's overrun, 150 + 100 - 200 = 50, is known from the label alone; the text's only once it
// is drawn. So a preview has two warnings to give and a print one.
constexpr char kPastTheEdge[] =
    R"({"width_dots": 200, "length_dots": 100, "elements": [
      {"type": "line", "x": 150, "y": 0, "length": 100},
      {"type": "text", "x": 150, "y": 40, "text": "FAR TOO WIDE"}]})";

TEST(Tool, WarningsGoToStandardErrorOnly) {
  std::string label = written_label(kPastTheEdge);
  std::string png = temp_file("preview.png");
  std::string line_warning =
      "pelu: warning: /elements/0: runs 50 dots past the right edge (label "
      "200 dots wide)\n";

  // The image goes to the file named by -o, so standard output must stay empty. The line's warning
  // comes first, as in the preview's own list.
  ToolRun preview = pelu_run("preview " + label + " -o " + png);
  EXPECT_EQ(preview.out, "");
  EXPECT_EQ(preview.err.rfind(line_warning, 0), 0u) << preview.err;
  EXPECT_NE(preview.err.find("pelu: warning: /elements/1: runs "),
            std::string::npos)
      << preview.err;

  // The same file is read through the library, to give the bytes that the tool should send.
  Label read(pelu_label_read_file(label.c_str()));
  ASSERT_TRUE(read);
  // With --dry-run the bytes come out on standard output. They are compared in full, so a warning
  // mixed into them would fail the test, and --quiet leaves the warning as the only text on
  // standard error.
  ToolRun print = pelu_run("print " + label + " --dry-run --quiet");
  EXPECT_EQ(print.out, bytes_of(read.get()));
  EXPECT_EQ(print.err, line_warning);
  std::remove(png.c_str());
  std::remove(label.c_str());
}

// A batch names the label of each warning; past ten lines only the count.
TEST(Tool, ABatchsWarningsNameTheLabelAndStopAtTen) {
  // The placeholder is quoted to keep the file valid JSON; a value from the column X takes its
  // place and is then read as a number of dots.
  std::string label = written_label(
      R"({"width_dots": 200, "length_dots": 100, "elements": [
        {"type": "line", "x": "{{X}}", "y": 0, "length": 60}]})");
  std::string rows_file = temp_file("rows.csv");
  std::string rows = "X\n10\n";  // the first row fits
  // The rows hold x from 150 to 161. With a length of 60 these lines end at 210 to 221, which is
  // 10 to 21 dots past the edge.
  for (int row = 0; row < 12; ++row) rows += std::to_string(150 + row) + "\n";
  {
    // The block closes the file, so that the rows are on disk before the tool is started.
    std::unique_ptr<FILE, int (*)(FILE *)> file(
        std::fopen(rows_file.c_str(), "w"), std::fclose);
    std::fputs(rows.c_str(), file.get());
  }
  ToolRun print =
      pelu_run("print " + label + " --csv " + rows_file + " --dry-run --quiet");
  std::string expected;
  // Labels are counted from 1 and the first one fits, so row 0 here is label 2 of 13. The ten
  // shown run from label 2, 10 dots over, to label 11, 19 dots over.
  for (int row = 0; row < 10; ++row)
    expected += "pelu: warning: label " + std::to_string(row + 2) +
                " of 13: /elements/0: runs " + std::to_string(10 + row) +
                " dots past the right edge (label 200 dots wide)\n";
  // Twelve labels run over and ten are shown, which leaves 2 for the closing line.
  expected += "pelu: warning: 2 more warnings not shown\n";
  EXPECT_EQ(print.err, expected);
  EXPECT_EQ(print.out.find("warning"), std::string::npos);
  std::remove(rows_file.c_str());
  std::remove(label.c_str());
}

TEST(Tool, StockListsEveryName) {
  ToolRun stock = pelu_run("stock");
  EXPECT_EQ(stock.err, "");
  // The space after the name keeps a shorter name from being found inside a longer one, as
  // "100x150" would be in "100x150mm".
  for (int i = 0; i < pelu_label_stock_count(); ++i)
    EXPECT_NE(stock.out.find(std::string(pelu_label_stock_name(i)) + " "),
              std::string::npos)
        << pelu_label_stock_name(i);
  // One row is compared with its column spacing. The inches are listed in millimetres: 4 * 25.4 =
  // 101.6 and 6 * 25.4 = 152.4.
  EXPECT_NE(stock.out.find("4x6        101.6 x 152.4 mm   shipping label"),
            std::string::npos)
      << stock.out;
}

}  // namespace
