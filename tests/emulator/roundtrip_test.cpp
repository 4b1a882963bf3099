// Through the real library: API call, bytes over TCP, pelu-emu, PNG, and
// back with zbar or dot by dot.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "image_helpers.h"
#include "pelu.h"
#include "printer_peer.h"
#include "row_name.h"

namespace {

using namespace std::string_literals;
using pelu::test::EmulatorProcess;
using pelu::test::Image;

// The text-out tests pass this path to the library, so they need the font installed there.
constexpr const char *kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One connection of the library to a fresh emulator; finish() closes it
// and returns the first label.
class ThroughLibrary : public testing::Test {
 protected:
  // The emulator_ member is constructed with the fixture, so its port is known before Open() runs.
  // A failed assertion here is fatal and GoogleTest then skips the test body.
  void SetUp() override {
    WgSocket();
    ASSERT_EQ(Open("127.0.0.1", emulator_.port()), 1);
  }
  // Runs after a failed assertion as well, and after finish() has already called Close(), so it
  // pairs with the WgSocket() call on every path.
  void TearDown() override { De_WgSocket(); }

  // Close() has to come first: the emulator's exit is awaited next, and the label is picked up
  // only after that, when the run is over. The checks are non-fatal because ASSERT macros need a
  // void function, so a missing label records a failure and hands back a default Image.
  Image finish(int label = 1) {
    Close();
    EXPECT_EQ(emulator_.wait_exit(), 0) << emulator_.standard_error();
    auto image = emulator_.label(label);
    if (!image) ADD_FAILURE() << "no label-" << label;
    return image.value_or(Image{});
  }

  // One emulator per test, since GoogleTest builds a new fixture object for each. Label numbers
  // therefore start again at 1 every time.
  EmulatorProcess emulator_;
};

// The data are a std::string, not a char pointer, because several payloads contain NUL bytes and
// their length must be kept. A rotation counts quarter turns, so 3 is 270 degrees.
struct QrCase {
  const char *name;
  std::string data;
  const char *ecc;
  int module;
  int rotation;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
// Without it the object would be printed as raw bytes.
void PrintTo(const QrCase &test, std::ostream *out) {
  *out << test.name;
}

// The s suffix keeps what follows an embedded NUL: the second payload has 14 bytes, while a plain
// literal would end after the first four.
const QrCase kQrCases[] = {
    {"text", "https://example.com/track?id=0001", "M", 4, 0},
    {"nul_bytes_turned_90", "PELU\0DEMO\0\0END"s, "L", 3, 1},
    {"every_byte_value_turned_180",
     [] {
       // Counts down from 255, so each byte value occurs once and the NUL comes last, where code
       // that treats the data as a C string would lose only that byte.
       std::string all;
       for (int i = 0; i < 256; ++i) all += char(255 - i);
       return all;
     }(),
     "Q", 2, 2},
    {"commands_inside_data_turned_270", "E\r\nLo,0,0,9,9\r\n~S\r\n", "H", 5, 3},
    {"single_nul", "\0"s, "H", 8, 0},
};

// WithParamInterface adds just GetParam(). TestWithParam would bring in a second testing::Test
// base beside the one from ThroughLibrary.
class QrThroughLibrary : public ThroughLibrary,
                         public testing::WithParamInterface<QrCase> {};

TEST_P(QrThroughLibrary, DataComeBackEqual) {
  const QrCase &test = GetParam();
  // The length travels as its own argument because the pointer alone cannot tell where data with
  // NUL bytes end. This call is checked only against -1, unlike the calls that are expected to
  // give 1.
  ASSERT_NE(Bar_QRcode(100, 100, 5, 2, test.ecc, 8, test.module,
                       int(test.data.size()), test.rotation, test.data.data()),
            -1);
  ASSERT_EQ(sendcommand("E"), 1);
  auto found = pelu::test::decode(finish());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].symbology, "QR-Code");
  EXPECT_EQ(found[0].data, test.data);
}

INSTANTIATE_TEST_SUITE_P(Payloads, QrThroughLibrary,
                         testing::ValuesIn(kQrCases), pelu::test::row_name);

TEST_F(ThroughLibrary, ShortFormQrCodeWithNulBytes) {
  // Five bytes, two of them NUL. Data cut at the first NUL would read back as "A".
  const std::string data = "A\0B\0C"s;
  ASSERT_NE(Bar_QRcode_S(50, 50, int(data.size()), data.data()), -1);
  auto found = pelu::test::decode(finish());  // pending content, no "E"
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data, data);
}

struct BarcodeCase {
  const char *symbology;
  const char *data;
  const char *decoded;
};

// Three retail rows are sent without their check digit and read back with it. For 9638507 the
// weighted sum is 3*(9+3+5+7) + (6+8+0) = 86, so the digit 4 brings it to 90.
const BarcodeCase kBarcodeCases[] = {
    {"E", "PELU-0001-2026", "PELU-0001-2026"},
    {"3", "LABEL 42", "LABEL 42"},
    {"9", "CODE93", "CODE93"},
    {"13", "400638133393", "4006381333931"},
    {"8", "9638507", "96385074"},
    {"UA", "72527273070", "725272730706"},
    {"2", "0123456789", "0123456789"},
    {"K", "A40156B", "A40156B"},
};

class BarcodesThroughLibrary : public ThroughLibrary,
                               public testing::WithParamInterface<int> {};

// One label per symbology, all over one connection.
TEST_P(BarcodesThroughLibrary, EachBarcodeReadsBackItsData) {
  int rotation = GetParam();
  // Each "E" ends one label, so the barcode at index i lands on label i + 1. Leaving it out would
  // put several barcodes on the same label.
  for (const BarcodeCase &test : kBarcodeCases) {
    ASSERT_EQ(Bar(test.symbology, 120, 120, 2, 5, 90, rotation, 1, test.data),
              1);
    ASSERT_EQ(sendcommand("E"), 1);
  }
  // finish() returns a single label, so its steps are spelled out here and the labels are then
  // fetched one by one.
  Close();
  ASSERT_EQ(emulator_.wait_exit(), 0) << emulator_.standard_error();
  for (std::size_t i = 0; i < std::size(kBarcodeCases); ++i) {
    auto image = emulator_.label(int(i) + 1);
    // Fatal, because the optional is dereferenced on the next step.
    ASSERT_TRUE(image);
    auto found = pelu::test::decode(*image);
    ASSERT_EQ(found.size(), 1u) << kBarcodeCases[i].symbology;
    EXPECT_EQ(found[0].data, kBarcodeCases[i].decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Rotations, BarcodesThroughLibrary,
                         testing::Range(0, 4), [](const auto &info) {
                           // The parameter is a quarter turn from 0 to 3, as Range leaves out its
                           // end; 3 gives the name "deg270".
                           return "deg" + std::to_string(info.param * 90);
                         });

TEST_F(ThroughLibrary, ShortFormCode128) {
  ASSERT_EQ(Bar_S("E", 100, 100, "SHORT-128"), 1);
  auto found = pelu::test::decode(finish());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].symbology, "CODE-128");
  EXPECT_EQ(found[0].data, "SHORT-128");
}

// The expected picture: white, with rectangles and 1-bit graphics on it.
struct Picture {
  // Rows are stored one after another, bytes_per_row * rows bytes in all, with the leftmost dot in
  // the highest bit and a set bit meaning black.
  struct Graphic {
    int x, y, bytes_per_row, rows;
    std::string bits;
  };
  // Half-open: x1 and y1 are the first column and row outside the box.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Graphic> graphics;
  std::vector<Box> boxes;

  // Shapes are merged by OR, so a white graphic bit never erases a box or another graphic beneath
  // it.
  bool black(int x, int y) const {
    for (const Box &box : boxes)
      if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) return true;
    for (const Graphic &g : graphics) {
      int column = x - g.x, row = y - g.y;
      // Must precede the lookup, as a negative column or row would turn into a huge index. Spare
      // bits of the last byte count as part of the graphic: 5 bytes per row cover 40 columns.
      if (column < 0 || row < 0 || column >= 8 * g.bytes_per_row ||
          row >= g.rows)
        continue;
      auto byte = static_cast<unsigned char>(
          g.bits[std::size_t(row * g.bytes_per_row + column / 8)]);
      // Column 10 is in byte 1 of its row, at bit 7 - 2 = 5.
      if ((byte >> (7 - column % 8)) & 1) return true;
    }
    return false;
  }
};

void expect_picture(const Image &image, const Picture &picture) {
  // An image without dots would pass the loops below with nothing compared.
  ASSERT_GT(image.width, 0);
  // Covers the white dots too, so a stray mark anywhere fails. The first wrong dot ends the
  // comparison, which keeps a shifted picture from reporting thousands of failures.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      ASSERT_EQ(image.black(x, y), picture.black(x, y))
          << "dot " << x << "," << y;
}

TEST_F(ThroughLibrary, GraphicsAndLinesLandDotForDot) {
  // The fixed seed gives the same 115 bytes on every run, so a failure can be repeated.
  std::mt19937 random(11);
  Picture::Graphic graphic{101, 57, 5, 23, std::string(5 * 23, '\0')};
  for (char &byte : graphic.bits) byte = char(random());
  // 37 dots wide: the last byte's spare bits travel and are drawn too.
  ASSERT_EQ(Qprint(graphic.x, graphic.y,
                   reinterpret_cast<const unsigned char *>(graphic.bits.data()),
                   37, graphic.rows),
            1);
  ASSERT_EQ(DrawHorLine(10, 20, 100, 3), 1);
  ASSERT_EQ(DrawVerLine(300, 10, 200, 5), 1);
  ASSERT_EQ(sendcommand("E"), 1);
  Picture picture;
  picture.graphics.push_back(graphic);
  // The lines as half-open boxes: 100 dots right from x = 10 end before 110 and 3 dots of
  // thickness from y = 20 end before 23. The vertical one swaps the roles of length and thickness.
  picture.boxes = {{10, 20, 110, 23}, {300, 10, 305, 210}};
  expect_picture(finish(), picture);
}

// The graphic that a text-out call puts on the wire, as a printer peer
// records it.
Picture::Graphic recorded_text_graphic(int (*print)()) {
  // Created before Open(), which needs its port.
  pelu::test::PrinterPeer peer;
  WgSocket();
  EXPECT_EQ(Open("127.0.0.1", peer.port()), 1);
  EXPECT_EQ(print(), 1);
  Close();
  std::string bytes = peer.wait_closed();
  Picture::Graphic graphic{};
  // Only the first CR ends the header; later ones can be pixel bytes.
  std::size_t cr = bytes.find('\r');
  EXPECT_EQ(std::sscanf(bytes.substr(0, cr).c_str(), "Q%d,%d,%d,%d", &graphic.x,
                        &graphic.y, &graphic.bytes_per_row, &graphic.rows),
            4);
  graphic.bits = bytes.substr(cr + 1);
  // Picture::black() indexes bits by the header's sizes, so the two have to agree.
  EXPECT_EQ(graphic.bits.size(),
            std::size_t(graphic.bytes_per_row * graphic.rows));
  return graphic;
}

// Holds a call instead of its arguments, so the same text can be printed once to the recording
// peer and once to the emulator.
struct TextCase {
  const char *name;
  int (*print)();
};

void PrintTo(const TextCase &test, std::ostream *out) {
  *out << test.name;
}

const TextCase kTextCases[] = {
    {"ecTextOut", [] { return ecTextOut(40, 30, 48, kFont, "Pelu 123 Wg"); }},
    {"ecTextOutR_90",
     [] { return ecTextOutR(500, 20, 40, kFont, "TURNED", 32, 90); }},
};

class TextThroughLibrary : public ThroughLibrary,
                           public testing::WithParamInterface<TextCase> {
 protected:
  // The emulator serves one connection: record first, then connect.
  void SetUp() override {}
};

TEST_P(TextThroughLibrary, GraphicInThePngEqualsTheBitmapSent) {
  Picture picture;
  picture.graphics.push_back(recorded_text_graphic(GetParam().print));
  // Without rows the expected picture would be all white, and a blank label would match it.
  ASSERT_GT(picture.graphics[0].rows, 0);
  WgSocket();
  ASSERT_EQ(Open("127.0.0.1", emulator_.port()), 1);
  ASSERT_EQ(GetParam().print(), 1);
  expect_picture(finish(), picture);
}

INSTANTIATE_TEST_SUITE_P(TextOut, TextThroughLibrary,
                         testing::ValuesIn(kTextCases), pelu::test::row_name);

TEST_F(ThroughLibrary, PrinterFontTextIsDrawnInItsBox) {
  // Font 4 is 24 dots; the text runs down from its corner when turned.
  ASSERT_EQ(InternalFont_TextOut_S("4", 50, 40, "HELLO"), 1);
  ASSERT_EQ(InternalFont_TextOut("4", 400, 40, 1, 1, 0, "1E", "HELLO"), 1);
  Image image = finish();
  int flat = 0, turned = 0, outside = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (!image.black(x, y)) continue;
      // Five characters of 15 by 30 dots: x from 50 to 124 and y from 40 to 69. The turned box
      // swaps the two sizes.
      if (x >= 50 && x < 50 + 5 * 15 && y >= 40 && y < 40 + 30) {
        ++flat;
      } else if (x >= 400 && x < 400 + 30 && y >= 40 && y < 40 + 5 * 15) {
        ++turned;
      } else {
        ++outside;
      }
    }
  // Rules out a label with no text, where the equality below would hold as 0 == 0.
  EXPECT_GT(flat, 100);
  EXPECT_EQ(flat, turned);  // the same dots, turned
  EXPECT_EQ(outside, 0);
}

// Slow: the library's read ends only after three quiet seconds.
TEST_F(ThroughLibrary, StatusQueryReadBackWithRcvBuf) {
  ASSERT_EQ(DrawHorLine(0, 0, 10, 10), 1);
  ASSERT_EQ(sendcommand("E"), 1);
  // Left without its own "E", so the status query arrives while a second label has content
  // pending.
  ASSERT_EQ(DrawHorLine(0, 0, 10, 10), 1);
  ASSERT_EQ(sendcommand("~S"), 1);
  char reply[64] = {};
  // The buffer starts zeroed and its last byte is withheld, so the reply is terminated for the
  // string comparison.
  EXPECT_EQ(RcvBuf(reply, sizeof reply - 1), 13);
  EXPECT_STREQ(reply, "READY,1,1,0\r\n");
  // The image is dropped; the call is made for its checks of the exit status and of the first
  // label.
  finish();
}

}  // namespace
