#include "label_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "pelu.h"

namespace pelucups {
namespace {

constexpr int kDarkestLevel = 15;
constexpr int kSlowestSpeed = 1;
constexpr int kFastestSpeed = 9;
constexpr int kHundredthsMmPerInch = 2540;
// "Q" and four numbers of a tall band, with the CR: what a new graphic
// costs on the wire before its first row.
constexpr size_t kGraphicHeaderBytes = 20;
// A band is sent once it holds this much, however the ink goes on.
constexpr size_t kBandBytes = 1 << 20;

size_t bytes_for(size_t pixels) {
  return pixels / 8 + (pixels % 8 != 0);
}

unsigned char last_byte_mask(size_t pixels) {
  size_t used = pixels % 8;
  return used == 0 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - used));
}

}  // namespace

// Rounds to the nearest level: 50 percent gives (750 + 50) / 100 = 8, and 100 percent gives 15.
int darkness_level(int configured_percent, int job_adjustment) {
  int percent = std::clamp(configured_percent + job_adjustment, 0, 100);
  return (percent * kDarkestLevel + 50) / 100;
}

int speed_level(int hundredths_mm_per_second, int fallback) {
  if (hundredths_mm_per_second <= 0) return fallback;
  int inches = (hundredths_mm_per_second + kHundredthsMmPerInch / 2) /
               kHundredthsMmPerInch;
  return std::clamp(inches, kSlowestSpeed, kFastestSpeed);
}

int length_mm(int hundredths) {
  if (hundredths <= 0) return 1;
  return std::max(1, hundredths / 100 + (hundredths % 100 >= 50 ? 1 : 0));
}

LabelPage::LabelPage(int width_pixels, Ink ink)
    : width_pixels_(static_cast<size_t>(std::max(width_pixels, 0))),
      bytes_per_row_(bytes_for(width_pixels_)),
      ink_(ink),
      last_byte_mask_(last_byte_mask(width_pixels_)),
      band_row_limit_(std::max<size_t>(
          1, kBandBytes / std::max<size_t>(bytes_per_row_, 1))),
      row_(bytes_per_row_) {}

bool LabelPage::begin(const LabelSettings &settings) {
  ok_ = setup(settings.length_mm, settings.darkness, settings.speed, 0,
              settings.gap_mm, 0) == 1;
  return ok_;
}

bool LabelPage::row_is_blank(const unsigned char *row) const {
  return std::all_of(row, row + bytes_per_row_,
                     [](unsigned char byte) { return byte == 0; });
}

// The row must hold a nonzero byte, or the scans run past its ends; add_row filters blank rows
// first. Call it before band_rows_ is raised, since 0 means that a new extent starts.
void LabelPage::widen_extent(const unsigned char *row) {
  size_t first = 0;
  while (row[first] == 0) ++first;
  size_t last = bytes_per_row_ - 1;
  while (row[last] == 0) --last;
  if (band_rows_ == 0) {
    first_byte_ = first;
    last_byte_ = last;
  } else {
    first_byte_ = std::min(first_byte_, first);
    last_byte_ = std::max(last_byte_, last);
  }
}

// Blank rows sent inside a band cost their trimmed width each; a band of
// its own costs a header.
bool LabelPage::blank_run_ends_band() const {
  // With a band 5 bytes wide, 4 blank rows cost 20 bytes and stay inside; 5 cost 25 and end it.
  size_t band_width = last_byte_ - first_byte_ + 1;
  return static_cast<size_t>(trailing_blank_) * band_width >
         kGraphicHeaderBytes;
}

bool LabelPage::band_is_full() const {
  return static_cast<size_t>(band_rows_) + trailing_blank_ >= band_row_limit_;
}

// Set bits black, the padding clear.
const unsigned char *LabelPage::normalised(const unsigned char *row) {
  if (bytes_per_row_ == 0) return row;
  for (size_t i = 0; i < bytes_per_row_; ++i)
    row_[i] =
        ink_ == Ink::kClearBit ? static_cast<unsigned char>(~row[i]) : row[i];
  row_.back() &= last_byte_mask_;
  return row_.data();
}

bool LabelPage::add_row(const unsigned char *source) {
  if (!ok_) return false;
  if (next_row_ == INT_MAX) return true;
  const unsigned char *row = normalised(source);
  int y = next_row_++;
  if (bytes_per_row_ == 0 || row_is_blank(row)) {
    if (band_rows_ > 0) ++trailing_blank_;
    return true;
  }
  if (band_rows_ > 0) {
    if (blank_run_ends_band() || band_is_full()) {
      if (!send_band()) return false;
    } else {
      band_.resize(band_.size() + trailing_blank_ * bytes_per_row_, 0);
      band_rows_ += trailing_blank_;
    }
  }
  trailing_blank_ = 0;
  if (band_rows_ == 0) band_top_ = y;
  widen_extent(row);
  band_.insert(band_.end(), row, row + bytes_per_row_);
  ++band_rows_;
  return true;
}

bool LabelPage::send_band() {
  size_t width = last_byte_ - first_byte_ + 1;
  trimmed_.resize(width * static_cast<size_t>(band_rows_));
  for (int r = 0; r < band_rows_; ++r)
    std::memcpy(&trimmed_[r * width], &band_[r * bytes_per_row_ + first_byte_],
                width);
  // The band's pixels up to the page's edge: as many bytes, and within int
  // for any page an int can describe.
  size_t pixels = std::min(width * 8, width_pixels_ - first_byte_ * 8);
  ok_ = Qprint(static_cast<int>(first_byte_ * 8), band_top_, trimmed_.data(),
               static_cast<int>(pixels), band_rows_) == 1;
  band_.clear();
  band_rows_ = 0;
  trailing_blank_ = 0;
  return ok_;
}

// Blank rows after the last band are never sent; a page without ink still gets its closing
// command.
bool LabelPage::end() {
  if (!ok_) return false;
  if (band_rows_ > 0 && !send_band()) return false;
  ok_ = sendcommand("E") == 1;
  return ok_;
}

}  // namespace pelucups
