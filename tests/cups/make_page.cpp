// Writes one test document with a QR code on a white label: a PNG, a PWG
// raster page (8-bit grey) or a CUPS raster page (1-bit black, what the PPD
// queue hands rastertopelu), so the printing tests and benchmarks start from
// documents whose content a reader can check.
//
//   make_page png|pwg|cups OUT --qr TEXT [--dpi 203] [--width-in 4]
//             [--length-in 6] [--pages 1]
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Draws one QR code in the middle of a white page held as grey bytes, then encodes that page in
// the requested format. main fills a Request from the arguments, draw_qr turns it into a Page, and
// write_png or write_raster stores the result. The PNG takes the grey rows as they are, while a
// raster row is built to suit the header that fill_header made. The exit status is 2 for bad
// arguments and 1 when drawing or writing fails.
struct Request {
  std::string format;
  std::string out;
  std::string qr = "pelu";
  int dpi = 203;
  double width_in = 4;
  double length_in = 6;
  // Used by the raster writer, which repeats the same page; a PNG holds one.
  int pages = 1;
};

// White 255, black 0, one byte per pixel.
struct Page {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> grey;
};

bool parse(int argc, char **argv, Request &request) {
  if (argc < 3) return false;
  request.format = argv[1];
  request.out = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    const char *value = argv[i + 1];
    if (option == "--qr")
      request.qr = value;
    else if (option == "--dpi")
      request.dpi = atoi(value);
    else if (option == "--width-in")
      request.width_in = atof(value);
    else if (option == "--length-in")
      request.length_in = atof(value);
    else if (option == "--pages")
      request.pages = atoi(value);
    else
      return false;
  }
  // atoi gives 0 for text that is not a number, so such values are refused here as well.
  return request.dpi > 0 && request.pages > 0;
}

bool draw_qr(const Request &request, Page &page) {
  // Adding 0.5 rounds to the nearest dot: 4 inches at 203 dpi are 812 dots, 6 inches are 1218.
  page.width = static_cast<int>(request.width_in * request.dpi + 0.5);
  page.height = static_cast<int>(request.length_in * request.dpi + 0.5);
  page.grey.assign(static_cast<size_t>(page.width) * page.height, 255);
  // The deleter frees the symbol on each way out, the early returns included.
  std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(
      ZBarcode_Create(), ZBarcode_Delete);
  symbol->symbology = BARCODE_QRCODE;
  // zint results below ZINT_ERROR are warnings that still leave a usable symbol.
  if (ZBarcode_Encode(
          symbol.get(),
          reinterpret_cast<const unsigned char *>(request.qr.data()),
          static_cast<int>(request.qr.size())) >= ZINT_ERROR)
    return false;
  // A module is about a millimetre wide, 8 dots at 203 dpi, and never less than 2 dots.
  int module = std::max(2, request.dpi / 25);
  int left = (page.width - symbol->width * module) / 2;
  int top = (page.height - symbol->rows * module) / 2;
  // A QR code needs a quiet zone of four modules on each side. The test also refuses a symbol
  // larger than the page, where left or top is negative, and so keeps the writes below inside
  // grey.
  if (left < module * 4 || top < module * 4) return false;
  for (int y = 0; y < symbol->rows * module; ++y)
    for (int x = 0; x < symbol->width * module; ++x) {
      int row = y / module, column = x / module;
      // zint packs modules with the lowest bit first, the reverse of the raster rows written
      // further down: column 9 is bit 1 of byte 1.
      if ((symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1)
        page.grey[static_cast<size_t>(top + y) * page.width + left + x] = 0;
    }
  return true;
}

bool write_png(const Request &request, const Page &page) {
  FILE *file = fopen(request.out.c_str(), "wb");
  if (!file) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so cleanup for each failure from here
  // on sits in this branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, page.width, page.height, 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // PNG stores resolution per metre: 203 / 0.0254 rounds to 7992.
  png_uint_32 per_metre = static_cast<png_uint_32>(request.dpi / 0.0254 + 0.5);
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y)
    png_write_row(png, page.grey.data() + static_cast<size_t>(y) * page.width);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a failed close means a failed write.
  return fclose(file) == 0;
}

// PWG: 8-bit grey as an IPP client sends it. CUPS: 1-bit black (a set bit
// is black) with the page size in points, as the PPD's raster queue makes.
bool fill_header(const Request &request, const Page &page,
                 cups_page_header2_t &header) {
  if (request.format == "pwg") {
    // pwgMediaForSize takes hundredths of a millimetre: 4 by 6 inches are 10160 by 15240.
    pwg_media_t *media =
        pwgMediaForSize(static_cast<int>(request.width_in * 2540 + 0.5),
                        static_cast<int>(request.length_in * 2540 + 0.5));
    return media &&
           cupsRasterInitPWGHeader(&header, media, "sgray_8", request.dpi,
                                   request.dpi, "one-sided", nullptr);
  }
  // Fields not set below must read as zero, since the whole struct goes into the file.
  memset(&header, 0, sizeof header);
  header.HWResolution[0] = header.HWResolution[1] = request.dpi;
  header.PageSize[0] = static_cast<unsigned>(request.width_in * 72 + 0.5);
  header.PageSize[1] = static_cast<unsigned>(request.length_in * 72 + 0.5);
  header.cupsWidth = page.width;
  header.cupsHeight = page.height;
  header.cupsBitsPerColor = header.cupsBitsPerPixel = 1;
  // Rounded up to whole bytes: 812 dots take 102.
  header.cupsBytesPerLine = (page.width + 7) / 8;
  header.cupsColorSpace = CUPS_CSPACE_K;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.NumCopies = 1;
  header.cupsInteger[0] = 8;  // darkness
  header.cupsInteger[1] = 4;  // speed
  header.cupsInteger[2] = 3;  // gap
  return true;
}

std::vector<unsigned char> raster_row(const cups_page_header2_t &header,
                                      const Page &page, int y) {
  const unsigned char *grey =
      page.grey.data() + static_cast<size_t>(y) * page.width;
  std::vector<unsigned char> row(header.cupsBytesPerLine, 0);
  if (header.cupsBitsPerPixel == 8) {
    std::copy(grey, grey + page.width, row.begin());
    return row;
  }
  // Zero bytes are white here, so only dark pixels are set, highest bit first: x = 9 is 0x40 in
  // byte 1.
  for (int x = 0; x < page.width; ++x)
    if (grey[x] < 128)
      row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return row;
}

bool write_raster(const Request &request, const Page &page) {
  cups_page_header2_t header;
  if (!fill_header(request, page, header)) return false;
  int file = open(request.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  cups_raster_t *raster = cupsRasterOpen(
      file, request.format == "pwg" ? CUPS_RASTER_WRITE_PWG
                                    : CUPS_RASTER_WRITE_COMPRESSED);
  bool written = raster != nullptr;
  // written carries the first failure out of both loops, so nothing more is written after it.
  for (int number = 0; written && number < request.pages; ++number) {
    written = cupsRasterWriteHeader2(raster, &header);
    for (int y = 0; written && y < page.height; ++y) {
      std::vector<unsigned char> row = raster_row(header, page, y);
      written = cupsRasterWritePixels(raster, row.data(),
                                      static_cast<unsigned>(row.size())) > 0;
    }
  }
  // cupsRasterClose leaves the descriptor open, so it has to come before close.
  if (raster) cupsRasterClose(raster);
  // close stands first in the expression so that it runs even when writing has failed.
  return close(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    fprintf(stderr,
            "usage: make_page png|pwg|cups OUT --qr TEXT [--dpi N] "
            "[--width-in W] [--length-in L] [--pages N]\n");
    return 2;
  }
  Page page;
  // This also fails when zint cannot encode the text.
  if (!draw_qr(request, page)) {
    fprintf(stderr, "make_page: the QR code does not fit the page\n");
    return 1;
  }
  bool written = request.format == "png" ? write_png(request, page)
                                         : write_raster(request, page);
  if (!written) {
    fprintf(stderr, "make_page: cannot write %s\n", request.out.c_str());
    return 1;
  }
  return 0;
}
