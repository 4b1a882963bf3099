// The pieces of pelu-printer that judge what clients send: where a native
// document's labels end and whether it arrived whole, the PNG reader on
// damaged and unusual files, and the Host check of the web interface.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "native_stream.h"
#include "png_reader.h"
#include "web_guard.h"

namespace pelucups {
namespace {

// The ends are byte offsets from the start of the stream, each just past the line break that
// closes a label. The problem is only a fragment to be found in the message, so the rest of the
// wording may change freely.
struct SplitCase {
  const char *name;
  std::string stream;
  std::vector<uint64_t> ends;
  std::string problem;  // empty: whole
};

// Builds a graphic command whose last two numbers, bytes per row and rows, fix how many raw bytes
// follow the CR. For 100 by 200 the header takes 13 bytes and the rows 20000, so with the CR LF
// and E CR LF added by the test the label ends at 20018.
std::string graphic(int per_row, int rows, char fill) {
  return "Q0,0," + std::to_string(per_row) + "," + std::to_string(rows) + "\r" +
         std::string(static_cast<size_t>(per_row * rows), fill);
}

// Each stream goes through two splitters, one fed at once and one byte by byte, and both must
// agree with the table and with each other.
TEST(LabelSplitter, FindsLabelEndsAndCutDocuments) {
  const std::string label = "A3,1,1,1,1,0,0,X\r\nE\r\n";  // 21 bytes
  // Raw bytes that look like an end of label must not count as one.
  const std::string fake_end = "Q0,0,3,1\rE\r\nE\r\n";
  // The eighth parameter, 5, is the length of the data after the command line. The line takes 20
  // bytes and the data, CR LF E CR LF, takes it to 25, so only the E line after that ends the
  // label, at 28.
  const std::string qr_data = "W1,1,5,2,M,8,5,5,0\r\n\r\nE\r\nE\r\n";
  // A problem does not cancel labels already found: a document cut in its second label still
  // reports the end at 21. In the 64-bit row the product of the two sizes is about 10^22, so the
  // label behind it must be swallowed as raw bytes, not found through a wrapped count. The
  // overlong line is reported, yet splitting goes on to the end at 5005.
  const SplitCase cases[] = {
      {"two labels", label + label, {21, 42}, ""},
      {"LF only", "A3,1\nE\n", {7}, ""},
      {"CR only", "A3,1\rE\r", {7}, ""},
      {"graphic rows hold E", fake_end, {15}, ""},
      {"QR data holds E", qr_data, {28}, ""},
      {"big graphic", graphic(100, 200, 'E') + "\r\nE\r\n", {20018}, ""},
      {"cut in a line", "A3,10,10,1,1,0,0,STALL", {}, "middle of a line"},
      {"cut in graphic rows",
       label + graphic(10, 10, 0).substr(0, 50),
       {21},
       "raw bytes"},
      {"label without end", label + "A3,1\r\n", {21}, "no end"},
      {"rows past 64 bits",
       "Q0,0,99999999999,99999999999\r" + label,
       {},
       "raw bytes"},
      {"a line of data",
       std::string(5000, 'x') + "\r\nE\r\n",
       {5005},
       "longer than any command"},
  };
  for (const SplitCase &c : cases) {
    SCOPED_TRACE(c.name);
    LabelSplitter whole, bytewise;
    whole.feed(c.stream.data(), c.stream.size());
    // Single bytes put a chunk boundary at every position, including between CR and LF and inside
    // raw rows, so state kept between calls to feed has to carry all of that.
    for (char byte : c.stream) bytewise.feed(&byte, 1);
    EXPECT_EQ(whole.label_ends(), c.ends);
    EXPECT_EQ(bytewise.label_ends(), c.ends);
    EXPECT_EQ(whole.unfinished(), bytewise.unfinished());
    if (c.problem.empty())
      EXPECT_EQ(whole.unfinished(), "");
    else
      EXPECT_NE(whole.unfinished().find(c.problem), std::string::npos)
          << whole.unfinished();
  }
}

// Only the start of a document is judged. Leading line breaks are skipped, a first line without an
// end still counts, and raw bytes after the first line do no harm, but a control byte within that
// line rules the document out.
TEST(LooksNative, TellsTheLanguageFromOtherDocuments) {
  // The raster header is built with an explicit length of 16, 13 letters and three NULs, because a
  // plain literal would stop at the first NUL.
  const std::pair<std::string, bool> cases[] = {
      {"^Q76,3\r^H8\r", true},
      {"\r\n~S\r\n", true},
      {"A3,10,10,1,1,0,0,STALL", true},
      {"Q10,10,2,1\r\xff\xff", true},
      {"W300,180,5,2,M,8,6,3,0\r\nabc", true},
      {"\x89PNG\r\n\x1a\n", false},
      {"%PDF-1.4\n", false},
      {std::string("RaS2PwgRaster\0\0\0", 16), false},
      {"lower case\r\n", false},
      {"^q1\r", false},
      {"A3\x01,\r\n", false},
      {"", false},
      {"\r\n", false},
  };
  for (const auto &[header, native] : cases)
    EXPECT_EQ(
        looks_native(reinterpret_cast<const unsigned char *>(header.data()),
                     header.size()),
        native)
        << header;
}

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

// The temporary file has no name to clean up: it vanishes when the File closes it.
File file_of(const std::string &bytes) {
  File file(tmpfile(), fclose);
  fwrite(bytes.data(), 1, bytes.size(), file.get());
  // The reader starts at the current position, which after the write is the end of the file.
  rewind(file.get());
  return file;
}

// The colour is one of libpng's colour types, and the depth is in bits per sample, not per pixel.
struct PngShape {
  int width, height, colour, depth, interlace;
};

// A PNG whose left half is black and whose right half is transparent (or
// white where the colour type has no alpha).
std::string png_of(const PngShape &shape) {
  File file(tmpfile(), fclose);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file.get());
  png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.colour,
               shape.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Index 0 is black and index 1 white, so the same bits draw the same picture as in a 1-bit grey
  // image.
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  if (shape.colour == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  int channels = shape.colour == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                 : shape.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                 : shape.colour == PNG_COLOR_TYPE_RGB        ? 3
                                                             : 1;
  bool alpha = shape.colour & PNG_COLOR_MASK_ALPHA;
  // Bytes per sample, at least 1: depth 16 gives 2, while depth 1 would give 0 and leave the row
  // without room.
  int bytes = shape.depth / 8 ? shape.depth / 8 : 1;
  std::vector<unsigned char> row(
      static_cast<size_t>(shape.width * channels * bytes) + 1);
  int passes = png_set_interlace_handling(png);
  // An interlaced image takes seven passes and a plain one takes one. libpng wants all rows handed
  // over in each pass and picks the pixels of that pass itself, so the rows are built again
  // unchanged.
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < shape.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < shape.width; ++x) {
        bool right = x >= shape.width / 2;
        // Samples below 8 bits are packed from the top bit down. At width 9 and depth 1 the right
        // half starts at x = 4, so the first byte becomes 0x0f and x = 8 sets 0x80 in the second.
        if (shape.depth < 8) {  // palette index 1 or grey white: set bits
          for (int bit = 0; right && bit < shape.depth; ++bit)
            row[static_cast<size_t>((x * shape.depth + bit) / 8)] |=
                static_cast<unsigned char>(0x80 >>
                                           ((x * shape.depth + bit) % 8));
          continue;
        }
        // Black on the left; on the right white, or transparent black.
        for (int c = 0; c < channels * bytes; ++c) {
          // Alpha is the last sample of a pixel: for 16-bit RGBA that is bytes 6 and 7 of 8. As
          // the transparent half is black underneath, a reader that dropped alpha would return 0
          // there instead of 255.
          bool alpha_byte = alpha && c >= (channels - 1) * bytes;
          unsigned char value =
              alpha_byte ? (right ? 0 : 255) : (right && !alpha ? 255 : 0);
          row[static_cast<size_t>(x * channels * bytes + c)] = value;
        }
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // After the last write the file position equals the length of the PNG, so it has to be taken
  // before the rewind.
  std::string out(static_cast<size_t>(ftell(file.get())), '\0');
  rewind(file.get());
  EXPECT_EQ(fread(out.data(), 1, out.size(), file.get()), out.size());
  return out;
}

// Whatever the layout, the reader must give one byte per pixel, 0 for black and 255 for white,
// with transparent pixels laid on white. Width 9 is odd and no multiple of 8, so columns 0 to 3
// are black and 4 to 8 white.
TEST(ReadPng, EveryLayoutComesOutGreyOnWhite) {
  const PngShape shapes[] = {
      {9, 4, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE},
      {9, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7},
  };
  for (const PngShape &shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.colour) + "/" +
                 std::to_string(shape.depth) + "/" +
                 std::to_string(shape.interlace));
    File file = file_of(png_of(shape));
    GreyImage image;
    std::string error;
    ASSERT_TRUE(read_png(file.get(), image, error)) << error;
    // The sizes are asserted first because the loop below indexes the grey buffer with them.
    ASSERT_EQ(image.width, shape.width);
    ASSERT_EQ(image.height, shape.height);
    for (int y = 0; y < shape.height; ++y)
      for (int x = 0; x < shape.width; ++x)
        EXPECT_EQ(image.grey[static_cast<size_t>(y * shape.width + x)],
                  x < shape.width / 2 ? 0 : 255)
            << x << "," << y;
  }
}

// Gives the first 33 bytes of a PNG: 8 of signature, 4 of length, 4 of type, 13 of IHDR data and 4
// of checksum. Numbers are stored high byte first, so a width of 8000 becomes 00 00 1f 40. The
// bytes after the depth stay zero, which means grey without interlacing.
std::string header_only(uint32_t width, uint32_t height, int depth) {
  unsigned char ihdr[13] = {};
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  ihdr[8] = static_cast<unsigned char>(depth);
  std::string chunk = std::string("IHDR") + std::string(ihdr, ihdr + 13);
  // The checksum covers type and data but not the length. It is computed properly so that a file
  // is refused for the values in its header and not for a bad checksum.
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.data()),
                    static_cast<uInt>(chunk.size()));
  std::string out = "\x89PNG\r\n\x1a\n";
  out += std::string("\0\0\0\x0d", 4) + chunk;
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
  return out;
}

// Every failure must return false and also leave a message in error.
TEST(ReadPng, DamagedFilesFailWithAReason) {
  std::mt19937 random(7);
  std::string noise(5000, '\0');
  for (char &c : noise) c = static_cast<char>(random());
  std::string good = png_of({200, 100, PNG_COLOR_TYPE_GRAY, 8, 0});
  // Dropping the last 12 bytes removes exactly the empty IEND chunk, so all pixels are there but
  // the end is missing. In the last two rows a new header replaces the first 33 bytes of a good
  // file: 8000 x 9000 promises 72 million pixels where the data holds 20000.
  const std::pair<const char *, std::string> cases[] = {
      {"empty", ""},
      {"random bytes", noise},
      {"signature and junk", good.substr(0, 8) + noise},
      {"truncated", good.substr(0, good.size() / 2)},
      {"no end", good.substr(0, good.size() - 12)},
      {"bad IHDR", header_only(100, 100, 3)},
      {"100000 x 100000", header_only(100000, 100000, 8) + good.substr(33)},
      {"8000 x 9000", header_only(8000, 9000, 8) + good.substr(33)},
  };
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    File file = file_of(bytes);
    GreyImage image;
    std::string error;
    EXPECT_FALSE(read_png(file.get(), image, error));
    EXPECT_FALSE(error.empty());
  }
}

// The second argument is the configured name, admitted beside localhost and the loopback
// addresses. The whole host must match once an optional port is taken off, so an admitted name as
// a mere prefix is refused. Case does not matter, and a colon must be followed by a plausible
// number.
TEST(HostCheck, AdmitsOnlyThisServersNames) {
  const std::pair<const char *, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST:8631", true},
      {"printer.example", true},
      {"printer.example:631", true},
      {"127.0.0.1", true},
      {"127.1.2.3:8631", true},
      {"[::1]", true},
      {"[::1]:8631", true},
      {"", false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example", false},
      {"printer.example.evil.example", false},
      {"[::1]evil.example", false},
      {"[::1", false},
      {"[::1]:", false},
      {"localhost:", false},
      {"localhost:123456", false},
      {"localhost:80x", false},
      {"127.1", false},
      {"0x7f000001", false},
      {"8.8.8.8", false},
      {"[2001:db8::1]", false},
  };
  for (const auto &[host, admitted] : cases)
    EXPECT_EQ(host_names_this_server(host, "printer.example"), admitted)
        << host;
}

}  // namespace
}  // namespace pelucups
