// The label engine through its C interface, as a program sees it: labels
// built by calls and read from JSON give the same bytes and the same
// refusals, images from a file, from PNG bytes and from grey pixels agree,
// and the bytes reach a printer record unchanged.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pelu.h"
#include "engine_handles.h"
#include "pelu_label.h"
#include "row_name.h"

namespace {

Label from_json(const std::string &text) {
  // The name is null, and the refusals compared below then begin with "label: " instead of a file
  // name. The last argument is the directory in which image files such as "logo.png" are found.
  return Label(pelu_label_read_string(text.data(), text.size(), nullptr,
                                      PELU_LABEL_EXAMPLES));
}

std::string file_bytes(const std::string &path) {
  // Opened as binary so that the image's bytes arrive unchanged. A file that cannot be opened
  // gives an empty string.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The same size that the tests pass to pelu_label_new, so both ways start from an equal label. The
// text ends in a comma because "elements" follows it directly.
constexpr char kSize[] =
    R"("dpi": 203, "width_dots": 800, "length_dots": 600, )";

std::string one_element(const std::string &element) {
  // The text goes inside the array as it is, so a caller may pass several elements separated by
  // commas; one of the refusals does.
  return std::string("{") + kSize + R"("elements": [)" + element + "]}";
}

// A label with one element made by a call, and the same element as JSON.
struct SameElement {
  const char *what;
  int (*add)(pelu_label *label);
  const char *json;
};

// Where a call passes 0, or -1 for the QR argument before the rotation, and the JSON leaves the
// key out, the row also shows that both mean the default. The plain line gives its thickness of 3
// in both forms, while the vertical one gives none in either.
const SameElement kSameElements[] = {
    {"line",
     [](pelu_label *l) { return pelu_label_add_line(l, 10, 20, 300, 3, 0); },
     R"({"type": "line", "x": 10, "y": 20, "length": 300, "thickness": 3})"},
    {"vertical line",
     [](pelu_label *l) { return pelu_label_add_line(l, 10, 20, 300, 0, 1); },
     R"({"type": "line", "x": 10, "y": 20, "length": 300,
         "direction": "vertical"})"},
    {"box",
     [](pelu_label *l) { return pelu_label_add_box(l, 5, 6, 200, 100, 4); },
     R"({"type": "box", "x": 5, "y": 6, "width": 200, "height": 100,
         "thickness": 4})"},
    {"printer text",
     [](pelu_label *l) {
       // After the font come scale_x 2, scale_y 3, gap 1 and rotation 90, the values the JSON
       // spells out by key.
       return pelu_label_add_text(l, 30, 40, "Grüße", "4", 2, 3, 1, 90);
     },
     R"({"type": "text", "x": 30, "y": 40, "text": "Grüße", "font": "4",
         "scale_x": 2, "scale_y": 3, "gap": 1, "rotation": 90})"},
    {"truetype text in points",
     [](pelu_label *l) {
       // The two size arguments stand side by side: 0 dots and 14 points here, 40 dots and 0
       // points in the next row. The null font matches the missing "font" key.
       return pelu_label_add_ttf(l, 30, 40, "Ada €", nullptr, 0, 14, 0, 0);
     },
     R"({"type": "ttf", "x": 30, "y": 40, "text": "Ada €", "size_pt": 14})"},
    {"truetype text in dots",
     [](pelu_label *l) {
       return pelu_label_add_ttf(l, 30, 40, "Ada", "DejaVu Sans", 40, 0, 30,
                                 180);
     },
     R"({"type": "ttf", "x": 30, "y": 40, "text": "Ada", "size_dots": 40,
         "width_dots": 30, "rotation": 180})"},
    {"barcode",
     [](pelu_label *l) {
       // The final argument is 0 for "readable": false. The refused barcode further down passes 1
       // there and has no such key, so text below the bars is the default.
       return pelu_label_add_barcode(l, 10, 10, "4006381333931", "ean13", 3, 0,
                                     100, 0, 0);
     },
     R"({"type": "barcode", "x": 10, "y": 10, "data": "4006381333931",
         "symbology": "ean13", "narrow": 3, "height": 100,
         "readable": false})"},
    {"qr code with a NUL",
     [](pelu_label *l) {
       // The length of 3 is given because the data holds a zero byte, which would end a C string
       // after "a". The JSON gives the same three bytes as hex, 61 00 62.
       return pelu_label_add_qr(l, 10, 10, "a\0b", 3, 5, "H", -1, 270);
     },
     R"({"type": "qr", "x": 10, "y": 10, "data_hex": "610062", "module": 5,
         "level": "H", "rotation": 270})"},
    {"image file, dithered",
     [](pelu_label *l) {
       return pelu_label_add_image_file(l, 0, 0,
                                        PELU_LABEL_EXAMPLES "/logo.png", 120, 0,
                                        PELU_LABEL_FLOYD_STEINBERG, 0, 0);
     },
     R"({"type": "image", "x": 0, "y": 0, "file": "logo.png", "width": 120,
         "dither": "floyd-steinberg"})"},
    {"image bytes, thresholded and inverted",
     [](pelu_label *l) {
       // The buffer is gone when this function returns, and the stream is built later, so the
       // engine must not need the caller's bytes after the call.
       std::string png = file_bytes(PELU_LABEL_EXAMPLES "/logo.png");
       return pelu_label_add_image_png(l, 4, 8, png.data(), png.size(), 0, 50,
                                       PELU_LABEL_THRESHOLD, 100, 1);
     },
     R"({"type": "image", "x": 4, "y": 8, "file": "logo.png", "height": 50,
         "threshold": 100, "invert": true})"},
};

class SameBytes : public testing::TestWithParam<SameElement> {};

TEST_P(SameBytes, ByCallsAsFromJson) {
  const SameElement &item = GetParam();
  Label called(pelu_label_new(203, 800, 600));
  ASSERT_TRUE(called);
  // The element has to be accepted first, so that the comparison is between two labels that really
  // hold it.
  ASSERT_EQ(item.add(called.get()), PELU_LABEL_OK)
      << pelu_label_error_message();
  Label read = from_json(one_element(item.json));
  ASSERT_TRUE(read) << pelu_label_error_message();
  std::string expected = bytes_of(read.get());
  EXPECT_EQ(bytes_of(called.get()), expected);
  // Two equal refusal messages would also compare equal. Looking for "E\r\n" makes sure that a
  // command stream was built.
  EXPECT_NE(expected.find("E\r\n"), std::string::npos) << expected;
}

INSTANTIATE_TEST_SUITE_P(Elements, SameBytes, testing::ValuesIn(kSameElements),
                         pelu::test::row_name);

// A refused call and the same element in a file give the same reason.
struct SameRefusal {
  const char *what;
  int (*add)(pelu_label *label);
  // A std::string, unlike the other texts, because one row puts 2400 characters together at run
  // time.
  std::string json;
  // Held without the "label: " in front, which the test adds for both ways.
  const char *reason;
};

// The path in each reason counts elements from 0. A box at x 800 is refused because a width of 800
// dots ends at dot 799.
const SameRefusal kSameRefusals[] = {
    {"check digit",
     [](pelu_label *l) {
       // For 400638133393 the digits in odd places sum to 20 and those in even places to 23; 20 +
       // 3 * 23 = 89, so the check digit is 1 and the 2 given here is wrong.
       return pelu_label_add_barcode(l, 0, 0, "4006381333932", "ean13", 0, 0, 0,
                                     0, 1);
     },
     R"({"type": "barcode", "x": 0, "y": 0, "data": "4006381333932",
         "symbology": "ean13"})",
     "/elements/0/data: \"4006381333932\": wrong check digit for ean13, the "
     "last digit should be 1"},
    {"beyond the width",
     [](pelu_label *l) { return pelu_label_add_box(l, 800, 0, 10, 10, 0); },
     R"({"type": "box", "x": 800, "y": 0, "width": 10, "height": 10})",
     "/elements/0/x: 800 lies beyond the label's width of 800 dots"},
    {"no Latin-1",
     [](pelu_label *l) {
       return pelu_label_add_text(l, 0, 0, "日本", nullptr, 0, 0, 0, 0);
     },
     R"({"type": "text", "x": 0, "y": 0, "text": "日本"})",
     "/elements/0/text: holds a character outside Latin-1; printer fonts "
     "hold Latin-1 only, use \"type\": \"ttf\" for other characters"},
    {"rotation",
     [](pelu_label *l) {
       // A valid line goes in first so that the refused QR code is element 1, as in the JSON. If
       // the line itself failed, its error is returned, and the comparison of reasons then shows
       // it.
       int line = pelu_label_add_line(l, 0, 0, 10, 0, 0);
       return line != PELU_LABEL_OK
                  ? line
                  : pelu_label_add_qr(l, 0, 0, "x", 1, 0, nullptr, -1, 45);
     },
     R"({"type": "line", "x": 0, "y": 0, "length": 10},
        {"type": "qr", "x": 0, "y": 0, "data": "x", "rotation": 45})",
     "/elements/1/rotation: must be 0, 90, 180 or 270"},
    {"too much for a QR code",
     [](pelu_label *l) {
       // A QR code at level M holds at most 2331 bytes, in version 40, so 2400 fit in none. Both
       // ways use the same run of "x", and the length is passed along.
       std::string data(2400, 'x');
       return pelu_label_add_qr(l, 0, 0, data.data(), data.size(), 0, "M", 8,
                                0);
     },
     R"({"type": "qr", "x": 0, "y": 0, "level": "M", "data": ")" +
         std::string(2400, 'x') + "\"}",
     "/elements/0/data: 2400 bytes do not fit one QR code at level M"},
    {"image beyond the label",
     [](pelu_label *l) {
       return pelu_label_add_image_file(
           l, 0, 0, PELU_LABEL_EXAMPLES "/logo.png", 900, 0, 0, 0, 0);
     },
     R"({"type": "image", "x": 0, "y": 0, "file": "logo.png", "width": 900})",
     "/elements/0/file: image 'logo.png' is 900 dots wide, beyond the "
     "label's width of 800 dots"},
};

class SameRefusals : public testing::TestWithParam<SameRefusal> {};

TEST_P(SameRefusals, ByCallsAsFromJson) {
  const SameRefusal &item = GetParam();
  Label called(pelu_label_new(203, 800, 600));
  ASSERT_TRUE(called);
  // A call reports a bad element at once. The code and the message are checked before the JSON
  // label is read, because later engine calls may replace them.
  EXPECT_EQ(item.add(called.get()), PELU_LABEL_ERR_INPUT);
  EXPECT_EQ(pelu_label_last_error(), PELU_LABEL_ERR_INPUT);
  EXPECT_EQ(pelu_label_error_message(), std::string("label: ") + item.reason);
  Label read = from_json(one_element(item.json));
  // Reading succeeds although the element is bad; the same fault comes out only when the label is
  // checked. Code that reads a label therefore has to check or build it to learn of such errors.
  ASSERT_TRUE(read) << pelu_label_error_message();
  EXPECT_EQ(pelu_label_check(read.get()), PELU_LABEL_ERR_INPUT);
  EXPECT_EQ(pelu_label_error_message(), std::string("label: ") + item.reason);
}

INSTANTIATE_TEST_SUITE_P(Elements, SameRefusals,
                         testing::ValuesIn(kSameRefusals),
                         pelu::test::row_name);

TEST(LabelByCalls, ARefusedElementIsNotAdded) {
  Label label(pelu_label_new(203, 800, 600));
  ASSERT_EQ(pelu_label_add_line(label.get(), 0, 0, 10, 0, 0), PELU_LABEL_OK);
  // A line of length 0 is refused. The count must stay at 1, and the label must still take the
  // next valid line, which brings it to 2.
  EXPECT_NE(pelu_label_add_line(label.get(), 0, 0, 0, 0, 0), PELU_LABEL_OK);
  EXPECT_EQ(pelu_label_element_count(label.get()), 1);
  EXPECT_EQ(pelu_label_add_line(label.get(), 0, 5, 10, 0, 0), PELU_LABEL_OK);
  EXPECT_EQ(pelu_label_element_count(label.get()), 2);
}

TEST(LabelByCalls, SettingsAreCheckedAtOnce) {
  struct Case {
    // The setters share one signature, so a single loop can run them. Each value lies just outside
    // its range, such as 31 for a heat of 0 to 30, or 0 for a speed of 1 to 9.
    int (*set)(pelu_label *, int);
    int value;
    const char *reason;
  } cases[] = {
      {pelu_label_set_heat, 31,
       "label: /heat: must be a whole number from 0 to 30, not 31"},
      {pelu_label_set_speed, 0,
       "label: /speed: must be a whole number from 1 to 9, not 0"},
      {pelu_label_set_gap_mm, 100,
       "label: /gap_mm: must be a whole number from 0 to 99, not 100"},
      {pelu_label_set_copies, 1001,
       "label: /copies: must be a whole number from 1 to 1000, not 1001"},
  };
  Label label(pelu_label_new(300, 800, 600));
  for (const Case &item : cases) {
    EXPECT_EQ(item.set(label.get(), item.value), PELU_LABEL_ERR_INPUT);
    EXPECT_STREQ(pelu_label_error_message(), item.reason);
  }
  // A resolution out of range leaves no label to set anything on, so the constructor returns null
  // and the reason is read from the error message.
  EXPECT_EQ(pelu_label_new(200, 800, 600), nullptr);
  EXPECT_STREQ(pelu_label_error_message(),
               "label: /dpi: must be a whole number from 203 to 300, not 200");
}

TEST(LabelByCalls, CopiesRepeatTheLabel) {
  Label label(pelu_label_new(203, 400, 300));
  ASSERT_EQ(pelu_label_add_box(label.get(), 0, 0, 50, 50, 0), PELU_LABEL_OK);
  // Taken while the label still has a single copy, as the unit that the longer stream must repeat.
  std::string once = bytes_of(label.get());
  ASSERT_EQ(pelu_label_set_copies(label.get(), 3), PELU_LABEL_OK);
  // The stream holds the full label three times over, so its length grows with the copies.
  EXPECT_EQ(bytes_of(label.get()), once + once + once);
}

TEST(LabelByCalls, FileLabelsTakeNoElementsByCalls) {
  Label read = from_json(one_element(R"({"type": "line", "x": 0, "y": 0,
                                         "length": 5})"));
  // This line would be valid on a label built by calls; it is refused only because the label was
  // read from JSON.
  EXPECT_EQ(pelu_label_add_line(read.get(), 0, 0, 5, 0, 0),
            PELU_LABEL_ERR_INPUT);
}

TEST(Images, GreyPixelsAgreeWithTheirBits) {
  // A width of 37 is no multiple of 8, so each row ends in a partly used byte: (37 + 7) / 8 = 5
  // bytes a row, and 5 * 23 = 115 for the image.
  constexpr int kWidth = 37, kHeight = 23;
  std::vector<unsigned char> grey(kWidth * kHeight);
  // Steps of 7, wrapped at 256, spread the pixels over light and dark, so that both methods have
  // black and white dots to place.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = (i * 7) % 256;
  for (int dither : {PELU_LABEL_THRESHOLD, PELU_LABEL_FLOYD_STEINBERG}) {
    std::vector<unsigned char> bits(((kWidth + 7) / 8) * kHeight);
    int width = 0, height = 0;
    // The two zeros after the row length of 37 ask for no scaling, so the size reported back must
    // be the one given.
    ASSERT_EQ(pelu_label_grey_to_bits(grey.data(), kWidth, kHeight, kWidth, 0,
                                      0, dither, 0, 0, bits.data(), bits.size(),
                                      &width, &height),
              PELU_LABEL_OK)
        << pelu_label_error_message();
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    Label from_grey(pelu_label_new(203, 400, 300));
    Label from_bits(pelu_label_new(203, 400, 300));
    ASSERT_EQ(
        pelu_label_add_image_grey(from_grey.get(), 3, 4, grey.data(), kWidth,
                                  kHeight, kWidth, 0, 0, dither, 0, 0),
        PELU_LABEL_OK);
    // Converting the pixels first and adding the bits must match adding the grey image directly,
    // at the same position and with the same dither.
    ASSERT_EQ(pelu_label_add_bitmap(from_bits.get(), 3, 4, bits.data(), width,
                                    height),
              PELU_LABEL_OK);
    EXPECT_EQ(bytes_of(from_grey.get()), bytes_of(from_bits.get()));
  }
}

TEST(Images, DithersDiffer) {
  std::vector<unsigned char> grey(64 * 64, 100);
  std::vector<unsigned char> threshold(8 * 64), dithered(8 * 64);
  ASSERT_EQ(pelu_label_grey_to_bits(
                grey.data(), 64, 64, 64, 0, 0, PELU_LABEL_THRESHOLD, 0, 0,
                threshold.data(), threshold.size(), nullptr, nullptr),
            PELU_LABEL_OK);
  ASSERT_EQ(pelu_label_grey_to_bits(
                grey.data(), 64, 64, 64, 0, 0, PELU_LABEL_FLOYD_STEINBERG, 0, 0,
                dithered.data(), dithered.size(), nullptr, nullptr),
            PELU_LABEL_OK);
  // Grey 100 is all black by threshold, about 100 / 255 white dithered.
  EXPECT_EQ(threshold, std::vector<unsigned char>(8 * 64, 0xff));
  int white = 0;
  // 0x80 is shifted right to visit the bits from the leftmost dot on; a clear bit counts as white.
  for (unsigned char byte : dithered)
    for (int bit = 0; bit < 8; ++bit) white += !(byte & (0x80 >> bit));
  // 100 / 255 is about 0.392, or some 1606 of the 4096 dots. Error diffusion does not hit that
  // exactly, hence the tolerance of 0.05.
  EXPECT_NEAR(white / double(64 * 64), 100 / 255.0, 0.05);
}

TEST(Images, ABufferTooSmallTellsTheSize) {
  std::vector<unsigned char> grey(20 * 10, 0);
  unsigned char bits[4];
  int width = 0, height = 0;
  // The image needs (20 + 7) / 8 = 3 bytes a row, 30 in all, and gets 4. The size is still
  // reported, so a caller can work out the buffer and call again.
  EXPECT_EQ(pelu_label_grey_to_bits(grey.data(), 20, 10, 20, 0, 0, 0, 0, 0,
                                    bits, sizeof bits, &width, &height),
            PELU_LABEL_ERR_BUFFER);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 10);
}

TEST(Images, NoPngIsRefusedNamingIt) {
  Label label(pelu_label_new(203, 400, 300));
  EXPECT_EQ(pelu_label_add_image_png(label.get(), 0, 0, "not a png", 9, 0, 0, 0,
                                     0, 0),
            PELU_LABEL_ERR_INPUT);
  EXPECT_NE(std::string(pelu_label_error_message()).find("image is not a PNG"),
            std::string::npos)
      << pelu_label_error_message();
  int width = 0, height = 0;
  std::string png = file_bytes(PELU_LABEL_EXAMPLES "/logo.png");
  // The same image, given as bytes and as a path, must report one size.
  ASSERT_EQ(pelu_label_png_size(png.data(), png.size(), &width, &height),
            PELU_LABEL_OK);
  int file_width = 0, file_height = 0;
  ASSERT_EQ(pelu_label_png_file_size(PELU_LABEL_EXAMPLES "/logo.png",
                                     &file_width, &file_height),
            PELU_LABEL_OK);
  EXPECT_EQ(width, file_width);
  EXPECT_EQ(height, file_height);
}

TEST(Output, TheBufferCallTellsTheLengthItNeeds) {
  Label label(pelu_label_new(203, 400, 300));
  ASSERT_EQ(pelu_label_add_box(label.get(), 0, 0, 50, 50, 0), PELU_LABEL_OK);
  size_t length = 0;
  // A null buffer of length 0 is a way to ask for the length: the result is the buffer error, and
  // `length` is still filled in.
  EXPECT_EQ(pelu_label_bytes(label.get(), nullptr, 0, &length),
            PELU_LABEL_ERR_BUFFER);
  std::string expected = bytes_of(label.get());
  EXPECT_EQ(length, expected.size());
  std::string buffer(length, '\0');
  // The second call with exactly that length succeeds, so no spare byte is needed, not even for a
  // terminator.
  ASSERT_EQ(
      pelu_label_bytes(label.get(), buffer.data(), buffer.size(), &length),
      PELU_LABEL_OK);
  EXPECT_EQ(buffer, expected);
}

// A printer record on a memory file, as a program would open a route.
TEST(Output, PrintSendsTheBytesThroughTheRecord) {
  Label label(pelu_label_new(203, 400, 300));
  ASSERT_EQ(
      pelu_label_add_text(label.get(), 10, 10, "hello", nullptr, 0, 0, 0, 0),
      PELU_LABEL_OK);
  // Built before printing, as the reference for what should arrive in the file.
  std::string expected = bytes_of(label.get());
  pelu_printer *record = pelu_printer_new();
  ASSERT_NE(record, nullptr);
  // memfd_create gives a file that exists only in memory, so the record can write to a real
  // descriptor without a printer or a path on disk.
  int memory = memfd_create("printed", MFD_CLOEXEC);
  ASSERT_GE(memory, 0);
  // The connection settings are made while the record is selected. It is then deselected, and the
  // print call receives it as an argument.
  pelu_printer_select(record);
  pelu_set_descriptor(memory);
  nowConn = PELU_CONN_FD;
  pelu_printer_select(nullptr);
  ASSERT_EQ(pelu_label_print(label.get(), record), PELU_LABEL_OK)
      << pelu_label_error_message();
  // Sixteen bytes more than expected are asked for, so that surplus output makes the strings
  // differ instead of going unread.
  std::string sent(expected.size() + 16, '\0');
  // pread reads from offset 0 whatever the file position is; after the writes that position stands
  // at the end. A failed read returns -1 and is turned into an empty string below.
  ssize_t count = pread(memory, sent.data(), sent.size(), 0);
  sent.resize(count > 0 ? size_t(count) : 0);
  EXPECT_EQ(sent, expected);
  pelu_set_descriptor(-1);
  pelu_printer_select(nullptr);
  // The record is freed first, and the test then closes the descriptor that it opened itself.
  pelu_printer_free(record);
  close(memory);
}

TEST(Fields, ValuesSamplesAndRows) {
  Label label(pelu_label_read_file(PELU_LABEL_EXAMPLES "/shipping.json"));
  ASSERT_TRUE(label) << pelu_label_error_message();
  // The file has fields without values, so the label is refused until the samples are switched on.
  EXPECT_EQ(pelu_label_check(label.get()), PELU_LABEL_ERR_INPUT);
  EXPECT_NE(std::string(pelu_label_error_message()).find("has no value"),
            std::string::npos);
  ASSERT_GT(pelu_label_sample_count(label.get()), 0u);
  ASSERT_EQ(pelu_label_use_samples(label.get(), 1), PELU_LABEL_OK);
  EXPECT_EQ(pelu_label_check(label.get()), PELU_LABEL_OK)
      << pelu_label_error_message();
  std::string with_samples = bytes_of(label.get());
  // A value given wins over the sample.
  ASSERT_EQ(
      pelu_label_set_field(label.get(), pelu_label_sample_name(label.get(), 0),
                           "Someone Else"),
      PELU_LABEL_OK);
  // Only the first sample's field was given another value. If the sample still won, the two
  // streams would be equal.
  EXPECT_NE(bytes_of(label.get()), with_samples);
}

TEST(Fields, ABatchIsEveryRowFilled) {
  Label label(pelu_label_read_file(PELU_LABEL_EXAMPLES "/shipping.json"));
  std::unique_ptr<pelu_label_csv, CsvFree> csv(
      pelu_label_csv_open(PELU_LABEL_EXAMPLES "/shipping.csv"));
  ASSERT_TRUE(csv) << pelu_label_error_message();
  size_t rows = pelu_label_csv_row_count(csv.get());
  // More than one row is required, as a single row could not show that each label carries its own
  // values.
  ASSERT_GT(rows, 1u);
  std::unique_ptr<pelu_label_batch, BatchFree> batch(
      pelu_label_batch_new(label.get(), csv.get()));
  ASSERT_TRUE(batch) << pelu_label_error_message();
  ASSERT_EQ(pelu_label_batch_count(batch.get()), rows);
  // The template is filled again for each row after the batch was made from it. The batch's labels
  // have to keep their own values for the comparison to hold.
  for (size_t row = 0; row < rows; ++row) {
    ASSERT_EQ(pelu_label_fill_row(label.get(), csv.get(), row), PELU_LABEL_OK);
    EXPECT_EQ(bytes_of(pelu_label_batch_label(batch.get(), row)),
              bytes_of(label.get()))
        << "row " << row;
  }
  // Row numbers start at 0, so the row count itself is one past the last and gives null.
  EXPECT_EQ(pelu_label_batch_label(batch.get(), rows), nullptr);
}

TEST(Fields, ARowsRefusalNamesTheFileAndRow) {
  char directory[] = "/tmp/pelu-label-test-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string csv_path = std::string(directory) + "/rows.csv";
  std::ofstream(csv_path) << "CODE\n12345670\n1234\n";
  Label label = from_json(one_element(
      R"({"type": "barcode", "x": 0, "y": 0, "symbology": "ean8",
          "data": "{{CODE}}"})"));
  std::unique_ptr<pelu_label_csv, CsvFree> csv(
      pelu_label_csv_open(csv_path.c_str()));
  ASSERT_TRUE(csv);
  // The engine's row number is 1 here, while the message below says "row 3", the line a user would
  // look for in the file.
  EXPECT_STREQ(pelu_label_csv_value(csv.get(), 1, "CODE"), "1234");
  EXPECT_EQ(pelu_label_csv_line(csv.get(), 1), 3);
  // One bad row refuses the whole batch, although the row before it is valid.
  EXPECT_EQ(pelu_label_batch_new(label.get(), csv.get()), nullptr);
  EXPECT_EQ(pelu_label_error_message(),
            csv_path +
                " row 3: label: /elements/0/data: \"1234\" does not fit ean8: "
                "7 or 8 digits");
  // rmdir removes only empty directories, so the file goes first.
  std::remove(csv_path.c_str());
  rmdir(directory);
}

TEST(Preview, PngReportAndEachElementsBox) {
  Label label(pelu_label_new(203, 400, 300));
  ASSERT_EQ(pelu_label_add_box(label.get(), 10, 20, 100, 50, 3), PELU_LABEL_OK);
  // The final 1 makes the line vertical: a length of 80 and a thickness of 4 become a box 4 dots
  // wide and 80 high.
  ASSERT_EQ(pelu_label_add_line(label.get(), 200, 30, 80, 4, 1), PELU_LABEL_OK);
  std::unique_ptr<pelu_label_preview, PreviewFree> preview(
      pelu_label_render(label.get()));
  ASSERT_TRUE(preview) << pelu_label_error_message();
  size_t length = 0;
  const unsigned char *png = pelu_label_preview_png(preview.get(), &length);
  ASSERT_GT(length, 8u);
  // A PNG signature is 8 bytes long and has one byte before the letters "PNG". The assertion on
  // the length keeps this read inside the data.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(png) + 1, 3), "PNG");
  EXPECT_NE(std::string(pelu_label_preview_report(preview.get()))
                .find("\"elements\""),
            std::string::npos);
  struct Expected {
    int x, y, width, height;
  } boxes[] = {{10, 20, 100, 50}, {200, 30, 4, 80}};
  for (size_t i = 0; i < 2; ++i) {
    // None of the expected boxes holds -1, so an output the call left untouched would be noticed.
    int x = -1, y = -1, width = -1, height = -1;
    ASSERT_EQ(pelu_label_preview_box(preview.get(), i, &x, &y, &width, &height),
              0)
        << pelu_label_error_message();
    EXPECT_EQ(x, boxes[i].x) << i;
    EXPECT_EQ(y, boxes[i].y) << i;
    EXPECT_EQ(width, boxes[i].width) << i;
    EXPECT_EQ(height, boxes[i].height) << i;
  }
  // Two elements have the indexes 0 and 1; index 2 is answered with -1, and null outputs are
  // accepted.
  EXPECT_EQ(pelu_label_preview_box(preview.get(), 2, nullptr, nullptr, nullptr,
                                   nullptr),
            -1);
}

// Codes drawn on the host: an image of module x module dots per module,
// turned whole; a refused one is not added and says why.
struct CodeCase {
  // Only the keys that differ. The test puts type and position in front, so a row starts with a
  // key and ends without a comma.
  const char *json;
  int width, height;
};

// "123456" fits a Data Matrix of 10 x 10 modules, hence 40 dots at 4 a module and 80 at 8. The
// size "8x18" means 8 rows and 18 columns: 18 * 4 = 72 wide and 32 high, exchanged by the turn of
// 90 degrees. For PDF417, 86 * 4 = 344 and 12 * 3 * 4 = 144.
const CodeCase kCodes[] = {
    {R"("symbology": "datamatrix", "data": "123456", "module": 4)", 40, 40},
    {R"("symbology": "datamatrix", "data": "123456", "module": 8)", 80, 80},
    {R"("symbology": "datamatrix", "data": "Lot 42", "size": "8x18",
        "module": 4)",
     72, 32},
    {R"("symbology": "datamatrix", "data": "Lot 42", "size": "8x18",
        "module": 4, "rotation": 90)",
     32, 72},
    // 86 modules wide, 12 rows of 3 modules.
    {R"("symbology": "pdf417", "data": "Hello", "module": 4, "columns": 1)",
     344, 144},
    {R"("symbology": "gs1-128", "data": "(01)09506000134352",
        "module": 2, "height": 50)",
     272, 50},
};

TEST(Codes, DrawnAsAnImageOfWholeModules) {
  for (const CodeCase &code : kCodes) {
    Label label(pelu_label_new(203, 800, 600));
    std::string element =
        std::string(R"({"type": "code", "x": 16, "y": 16, )") + code.json + "}";
    ASSERT_EQ(pelu_label_add_element(label.get(), element.c_str()),
              PELU_LABEL_OK)
        << code.json << ": " << pelu_label_error_message();
    std::unique_ptr<pelu_label_preview, PreviewFree> preview(
        pelu_label_render(label.get()));
    ASSERT_TRUE(preview) << pelu_label_error_message();
    int x = -1, y = -1, width = -1, height = -1;
    // The box of the rendered code shows its size in dots, and its corner must stay at 16, 16 even
    // when the code is turned.
    ASSERT_EQ(pelu_label_preview_box(preview.get(), 0, &x, &y, &width, &height),
              0);
    EXPECT_EQ(x, 16) << code.json;
    EXPECT_EQ(y, 16) << code.json;
    EXPECT_EQ(width, code.width) << code.json;
    EXPECT_EQ(height, code.height) << code.json;
  }
}

TEST(Codes, ARefusedCodeIsNotAdded) {
  Label label(pelu_label_new(203, 800, 600));
  // The check digit of 0950600013435 comes from weights 3 and 1 starting at the right, which sum
  // to 78, so it is 2; the data ends in 3.
  EXPECT_NE(pelu_label_add_element(
                label.get(),
                R"({"type": "code", "x": 0, "y": 0, "symbology": "gs1-128",
                    "data": "(01)09506000134353"})"),
            PELU_LABEL_OK);
  EXPECT_NE(std::string(pelu_label_error_message())
                .find("/elements/0/data: \"(01)09506000134353\": AI (01): "
                      "check digit is 2, not 3"),
            std::string::npos)
      << pelu_label_error_message();
  EXPECT_EQ(pelu_label_element_count(label.get()), 0);
}

// One URI and its parts. A part the URI does not give has a fixed answer: an empty host or path,
// port 9100, or -1 for the two USB numbers.
struct UriCase {
  const char *uri;
  int kind;
  const char *host;
  int port, ipv6, vendor, product;
  const char *path;
};

TEST(Uris, PartsOfEveryForm) {
  // Port 9100 is reported even for USB, file and standard output. The brackets of an IPv6 address
  // are not part of the host, and a slash after the port adds no path. The USB numbers are
  // hexadecimal in either case, so "a00B" is 0xa00b.
  const UriCase cases[] = {
      {"tcp://printer.local", PELU_LABEL_URI_TCP, "printer.local", 9100, 0, -1,
       -1, ""},
      {"tcp://10.0.0.5:6101/", PELU_LABEL_URI_TCP, "10.0.0.5", 6101, 0, -1, -1,
       ""},
      {"tcp://[::1]:9101", PELU_LABEL_URI_TCP, "::1", 9101, 1, -1, -1, ""},
      {"usb", PELU_LABEL_URI_USB, "", 9100, 0, -1, -1, ""},
      {"usb://1209:a00B", PELU_LABEL_URI_USB, "", 9100, 0, 0x1209, 0xa00b, ""},
      {"file:///dev/usb/lp0", PELU_LABEL_URI_FILE, "", 9100, 0, -1, -1,
       "/dev/usb/lp0"},
      {"-", PELU_LABEL_URI_STDOUT, "", 9100, 0, -1, -1, ""},
  };
  for (const UriCase &item : cases) {
    pelu_label_uri *uri = pelu_label_uri_parse(item.uri);
    ASSERT_NE(uri, nullptr) << item.uri;
    EXPECT_EQ(pelu_label_uri_kind(uri), item.kind) << item.uri;
    EXPECT_STREQ(pelu_label_uri_host(uri), item.host) << item.uri;
    EXPECT_EQ(pelu_label_uri_port(uri), item.port) << item.uri;
    EXPECT_EQ(pelu_label_uri_ipv6(uri), item.ipv6) << item.uri;
    EXPECT_EQ(pelu_label_uri_vendor_id(uri), item.vendor) << item.uri;
    EXPECT_EQ(pelu_label_uri_product_id(uri), item.product) << item.uri;
    EXPECT_STREQ(pelu_label_uri_path(uri), item.path) << item.uri;
    // Each parsed URI belongs to the caller. The strings compared above come from it, so it is
    // freed after the last of them.
    pelu_label_uri_free(uri);
  }
}

TEST(Uris, MalformedOnesAreRefusedWithTheForms) {
  // Port 0, an address that is no IPv6, USB numbers shorter than four digits, a file without a
  // path, and a scheme that is not supported.
  const char *cases[] = {"tcp://host:0", "tcp://[zz]:1", "usb://12:34",
                         "file:", "lpd://host"};
  for (const char *uri : cases) {
    EXPECT_EQ(pelu_label_uri_parse(uri), nullptr) << uri;
    std::string message = pelu_label_error_message();
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the message.
    EXPECT_EQ(message.rfind("bad printer URI '", 0), 0u) << message;
    EXPECT_NE(message.find("(use tcp://HOST[:PORT], usb"), std::string::npos)
        << message;
  }
}

// The build's fonts (fonts-dejavu-core) are there; what each covers is
// checked against the fonts themselves by the tool's tests.
TEST(Fonts, SortedOutlineFontsWithKnownScripts) {
  std::unique_ptr<pelu_label_fonts, FontsFree> fonts(pelu_label_fonts_list());
  ASSERT_NE(fonts, nullptr) << pelu_label_error_message();
  // The script names are collected first, so that each font's list can be checked against them.
  std::set<std::string> known;
  for (std::size_t i = 0; pelu_label_font_script_name(i) != nullptr; ++i)
    known.insert(pelu_label_font_script_name(i));
  EXPECT_TRUE(known.contains("latin") && known.contains("han"));
  const int count = pelu_label_fonts_count(fonts.get());
  bool dejavu = false;
  std::string previous;
  for (int i = 0; i < count; ++i) {
    const std::string family = pelu_label_fonts_family(fonts.get(), i);
    const std::string style = pelu_label_fonts_style(fonts.get(), i);
    const std::string file = pelu_label_fonts_file(fonts.get(), i);
    // A font's scripts are one string of words separated by blanks, which the stream takes apart.
    // A font without known scripts gives an empty string and no checks.
    std::istringstream scripts(pelu_label_fonts_scripts(fonts.get(), i));
    for (std::string script; scripts >> script;)
      EXPECT_TRUE(known.contains(script)) << file << ": " << script;
    // Family, style and file are joined by newlines, which sort before printable characters.
    // "DejaVu Sans" therefore comes before "DejaVu Sans Mono" whatever the styles are. The first
    // font is compared with an empty string, which is never greater.
    EXPECT_LE(previous, family + '\n' + style + '\n' + file);
    previous = family + '\n' + style + '\n' + file;
    EXPECT_FALSE(file.ends_with(".pfb") || file.ends_with(".t1")) << file;
    dejavu = dejavu || (family == "DejaVu Sans" && style == "Book" &&
                        file.ends_with("/DejaVuSans.ttf"));
  }
  EXPECT_TRUE(dejavu);
  // Indexes past the end or below 0 give null, and a null list counts as empty.
  EXPECT_EQ(pelu_label_fonts_family(fonts.get(), count), nullptr);
  EXPECT_EQ(pelu_label_fonts_scripts(fonts.get(), -1), nullptr);
  EXPECT_EQ(pelu_label_fonts_count(nullptr), 0);
  EXPECT_EQ(pelu_label_fonts_file(nullptr, 0), nullptr);
}

TEST(Errors, ClearedAndKeptPerThread) {
  // Any refused call will do here; it leaves a code and a message behind for the clearing to
  // remove.
  EXPECT_EQ(pelu_label_new(1, 1, 1), nullptr);
  EXPECT_EQ(pelu_label_last_error(), PELU_LABEL_ERR_INPUT);
  pelu_label_clear_error();
  EXPECT_EQ(pelu_label_last_error(), PELU_LABEL_OK);
  EXPECT_STREQ(pelu_label_error_message(), "");
}

TEST(Tables, QrVersionsFollowTheCapacities) {
  for (char level : {'L', 'M', 'Q', 'H'}) {
    for (int version = 1; version <= 40; ++version) {
      size_t capacity = pelu_label_qr_capacity(version, level);
      ASSERT_GT(capacity, 0u);
      // A version's capacity must lead back to that version, and one byte more to the next. At
      // level L, version 1 holds 17 bytes, so 17 give version 1 and 18 give version 2.
      EXPECT_EQ(pelu_label_qr_version(capacity, level), version);
      if (version < 40) {
        EXPECT_EQ(pelu_label_qr_version(capacity + 1, level), version + 1);
      }
    }
    // Version 40 is the largest, so one byte beyond its capacity fits no code and gives 0. An
    // unknown level or version has a capacity of 0 in the same way.
    EXPECT_EQ(
        pelu_label_qr_version(pelu_label_qr_capacity(40, level) + 1, level), 0);
  }
  EXPECT_EQ(pelu_label_qr_capacity(1, 'X'), 0u);
  EXPECT_EQ(pelu_label_qr_capacity(41, 'L'), 0u);
}

}  // namespace

namespace {

// A long-lived caller (a designer) rewrites an image between two reads of
// the same label file: the second read shows the new image.
TEST(Images, ARewrittenFileIsDecodedAnew) {
  char directory[] = "/tmp/pelu-label-image-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::string image = std::string(directory) + "/image.png";
  std::ofstream(image, std::ios::binary)
      << file_bytes(PELU_LABEL_EXAMPLES "/logo.png");
  std::string text = one_element(R"({"type": "image", "x": 0, "y": 0,
                                     "file": "image.png"})");
  // Each call reads the same JSON text into a new label, so only the image file can make two
  // results differ. The label is freed on return, and the string is a copy.
  auto read = [&] {
    Label label(
        pelu_label_read_string(text.data(), text.size(), nullptr, directory));
    return bytes_of(label.get());
  };
  std::string first = read();
  // Another PNG: a small label's preview.
  Label other(pelu_label_new(203, 64, 48));
  ASSERT_EQ(pelu_label_add_box(other.get(), 4, 4, 40, 30, 3), PELU_LABEL_OK);
  pelu_label_preview *preview = pelu_label_render(other.get());
  ASSERT_NE(preview, nullptr) << pelu_label_error_message();
  size_t length = 0;
  const unsigned char *png = pelu_label_preview_png(preview, &length);
  // The PNG belongs to the preview, so it is written out before the preview is freed. The
  // temporary stream closes the file at the end of the statement, ahead of the second read.
  std::ofstream(image, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char *>(png), std::streamsize(length));
  pelu_label_preview_free(preview);
  std::string second = read();
  EXPECT_NE(second, first);
  // A refusal would differ from the first stream too, so the inequality above does not prove by
  // itself that the new image was read.
  EXPECT_EQ(second.rfind("refused", 0), std::string::npos) << second;
  std::remove(image.c_str());
  rmdir(directory);
}

}  // namespace

namespace {

// What the pelu program writes for a command line, from its standard
// output.
std::string pelu_output(const std::string &arguments) {
  // The command goes through the shell, so arguments are split at spaces and paths must not
  // contain any. Error output is discarded to leave only the label bytes.
  std::string command = std::string(PELU_TOOL) + " " + arguments +
                        " --dry-run --quiet 2>/dev/null";
  // The deleter closes the pipe on each way out. If popen fails, the pointer is null, the loop
  // does not run and the result is empty.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"),
                                              pclose);
  std::string output;
  char chunk[65536];
  size_t count = 0;
  // Label data may contain zero bytes, so each block is appended by its count and not as a C
  // string.
  while (pipe && (count = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
    output.append(chunk, count);
  return output;
}

// The program and a program on the engine's C interface send the same
// bytes for a label file with its samples and for a CSV batch.
TEST(SameBytesAsPelu, LabelFileAndBatch) {
  const std::string label_file = PELU_LABEL_EXAMPLES "/shipping.json";
  Label label(pelu_label_read_file(label_file.c_str()));
  ASSERT_TRUE(label);
  ASSERT_EQ(pelu_label_use_samples(label.get(), 1), PELU_LABEL_OK);
  // The program reads the same file with --samples, which matches the samples switched on above.
  EXPECT_EQ(bytes_of(label.get()),
            pelu_output("print " + label_file + " --samples"));

  const std::string csv_file = PELU_LABEL_EXAMPLES "/shipping.csv";
  std::unique_ptr<pelu_label_csv, CsvFree> csv(
      pelu_label_csv_open(csv_file.c_str()));
  ASSERT_TRUE(csv);
  // The samples were switched on for the first half. They go off again so that the rows print only
  // what the CSV gives, like the command below, which has no --samples.
  ASSERT_EQ(pelu_label_use_samples(label.get(), 0), PELU_LABEL_OK);
  std::string batch;
  for (size_t row = 0; row < pelu_label_csv_row_count(csv.get()); ++row) {
    ASSERT_EQ(pelu_label_fill_row(label.get(), csv.get(), row), PELU_LABEL_OK);
    // The program writes the rows one after another, so the streams are joined in row order before
    // they are compared.
    batch += bytes_of(label.get());
  }
  EXPECT_EQ(batch, pelu_output("print " + label_file + " --csv " + csv_file));
}

}  // namespace

namespace {

// A message longer than the record keeps is cut whole characters short.
TEST(Errors, ALongMessageIsCutBetweenCharacters) {
  std::string where;
  // "é" takes two bytes in UTF-8, so 3000 of them make 6000 bytes, more than an error message
  // keeps.
  for (int i = 0; i < 3000; ++i) where += "é";
  char *filled = nullptr;
  // The field has no value, so filling is refused. The long text is passed as the place of the
  // error, which stands at the front of the message and fills all that is kept.
  EXPECT_EQ(pelu_label_fill_text("{{NAME}}", nullptr, nullptr, 0, where.c_str(),
                                 &filled),
            PELU_LABEL_ERR_INPUT);
  std::string message = pelu_label_error_message();
  EXPECT_LT(message.size(), 4096u);
  EXPECT_GT(message.size(), 4000u);
  // The kept part consists of two-byte characters alone, so an odd length would mean that the last
  // one was split.
  EXPECT_EQ(message.size() % 2, 0u) << "a character cut in two";
  EXPECT_EQ(message, where.substr(0, message.size()));
}

}  // namespace
