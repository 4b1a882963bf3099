// One page of 1-bit pixels to the printer's command stream, through libpelu:
// setup (length, gap, darkness, speed), the page's ink as graphics, and "E".
//
// Rows arrive top to bottom, ceil(width / 8) bytes each, the leftmost pixel
// in the top bit; a set bit is black unless the page is built with
// Ink::kClearBit. The bits past the width in a row's last byte are padding
// and never print. Blank rows cost nothing: the ink is cut into bands of
// rows that hold ink, each band sent as one Qprint graphic trimmed to the
// bytes its ink covers. A run of blank rows stays inside a band when sending
// it is cheaper than the header of a new graphic. A band holds at most about
// a megabyte, so memory stays bounded however long the page; rows past the
// last one a graphic can address are dropped.
//
// The stream goes to whatever transport libpelu has selected (nowConn); the
// caller makes sure no other thread uses libpelu meanwhile.
#ifndef PELU_CUPS_LABEL_STREAM_H
#define PELU_CUPS_LABEL_STREAM_H

#include <cstddef>
#include <vector>

namespace pelucups {

// The largest page a label takes: the widest head, 104 mm, is 2457 dots at
// 600 dpi, and the longest label, 1000 mm, is 23 622 rows at 600 dpi. A page
// within both needs a few megabytes at most, whatever it holds.
constexpr unsigned kWidestPageDots = 2560;
constexpr unsigned kLongestPageRows = 24000;
constexpr int kLongestLabelMm = 1000;

// The values of setup's three lines.
struct LabelSettings {
  int length_mm = 76;  // ^Q: label length
  int gap_mm = 3;      // ^Q: gap between labels, 0 on continuous media
  int darkness = 8;    // ^H: 0 (lightest) to 15
  int speed = 4;       // ^S: inches per second, 1 to 9
};

// Darkness 0 to 15 from IPP's percentages: the printer's configured level
// plus the job's adjustment (-100 to 100).
int darkness_level(int configured_percent, int job_adjustment);
// ^S digit from IPP print-speed (hundredths of a millimetre per second); 0
// or an unknown speed gives the fallback.
int speed_level(int hundredths_mm_per_second, int fallback);
// Label length in whole millimetres from hundredths, at least 1; any int.
int length_mm(int hundredths);

enum class Ink { kSetBit, kClearBit };

class LabelPage {
 public:
  LabelPage(int width_pixels, Ink ink = Ink::kSetBit);

  // Sends setup; false when the send failed.
  bool begin(const LabelSettings &settings);
  // Takes the next row; may send a finished band. False once a send failed.
  bool add_row(const unsigned char *row);
  // Sends the pending band and "E", ending the label wherever the page got
  // to: a cancelled page still ends as a whole label.
  bool end();

  int rows_taken() const { return next_row_; }
  size_t bytes_per_row() const { return bytes_per_row_; }

 private:
  const unsigned char *normalised(const unsigned char *row);
  bool row_is_blank(const unsigned char *row) const;
  void widen_extent(const unsigned char *row);
  bool blank_run_ends_band() const;
  bool band_is_full() const;
  bool send_band();

  size_t width_pixels_;
  size_t bytes_per_row_;
  Ink ink_;
  unsigned char last_byte_mask_;  // the pixels of a row's last byte
  size_t band_row_limit_;
  std::vector<unsigned char> row_;   // the row as it prints
  std::vector<unsigned char> band_;  // whole rows from band_top_ on
  std::vector<unsigned char> trimmed_;
  int band_top_ = 0;
  int band_rows_ = 0;       // ink rows and blank rows between them
  int trailing_blank_ = 0;  // blank rows after the band, not yet in it
  size_t first_byte_ = 0;   // ink extent of the band, in bytes
  size_t last_byte_ = 0;
  int next_row_ = 0;
  bool ok_ = true;
};

}  // namespace pelucups

#endif
