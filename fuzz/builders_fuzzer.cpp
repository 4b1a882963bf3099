// Every exported command builder with arbitrary numbers and strings (CR, LF,
// commas, empty, longer than a line holds), sending into a record socket
// that keeps each send apart. An independent model of the command language
// says for each call whether the line fits and which records it makes; the
// builder must then have sent exactly those (accepted) or nothing at all
// (refused, -1).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pelu.h"
#include "printer_peer.h"

namespace {

using Records = std::vector<std::string>;

// Reads the call sequence from the fuzzer's bytes; zeros once they run out.
class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size)
      : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }

  // Once the bytes run out this returns 0 without moving data_, so a call already begun still gets
  // all its arguments: number() then yields 0 and text() an empty string.
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }

  // The first byte picks the source: below 128 a fixed edge value (5 gives 99), 128 to 191 the
  // next four bytes reduced to -1000 to 999, and 192 up those four bytes as a full 32-bit value.
  int number() {
    // The table straddles the limit of 9 characters per number, sign included: 999999999 and
    // -99999999 just fit, 1000000000 and -100000000 are one character too long.
    static const int kEdges[] = {
        0,        1,         -1,          5,         -5,
        99,       100,       -9,          -10,       999999,
        99999999, 999999999, 1000000000,  -99999999, -100000000,
        INT_MAX,  INT_MIN,   INT_MAX - 1, 1 << 30,   -(1 << 30)};
    const std::uint8_t choice = byte();
    if (choice < 128) return kEdges[choice % (sizeof kEdges / sizeof *kEdges)];
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    // Short values are the usual ones; keep many of them small.
    return choice < 192 ? static_cast<int>(bits % 2000) - 1000
                        : static_cast<int>(bits);
  }

  // A string without NUL: mostly the characters that matter to a line.
  std::string text() {
    // Built from single characters, not a string literal, so there is no closing NUL and sizeof is
    // exactly the number of choices.
    static const char kAlphabet[] = {',', '\r', '\n', 'A', 'z',    '0',
                                     '9', ' ',  '^',  '~', '\x7f', '\xe9'};
    const std::uint8_t length_choice = byte();
    std::size_t length = length_choice % 24;
    // Gives 250 to 329 characters, so a single field can bring a line close to its limit or push
    // it over on its own.
    if (length_choice >= 240) length = 250 + byte() % 80;  // near 299
    std::string chars;
    // Without the empty() test the zeros that byte() returns at the end would pad the string with
    // commas, the first entry of kAlphabet.
    for (std::size_t i = 0; i < length && !empty(); ++i) {
      const std::uint8_t c = byte();
      // A byte of 128 adds nothing, so the result may be shorter than the chosen length. NUL must
      // never get in: the builders receive c_str() and would stop at it, while the model would
      // count the whole string.
      if (c < 128) {
        chars += kAlphabet[c % sizeof kAlphabet];
      } else if (c != 128) {
        chars += static_cast<char>(c);  // any other non-NUL byte
      }
    }
    return chars;
  }

  // Unlike text(), the result may hold NULs and always has exactly `count` bytes, zero-filled past
  // the end of the input, so a builder told that count never reads beyond the buffer.
  std::string bytes(std::size_t count) {
    std::string raw;
    for (std::size_t i = 0; i < count; ++i) raw += static_cast<char>(byte());
    return raw;
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
};

[[noreturn]] void fail(const char *builder, const std::string &why) {
  std::fprintf(stderr, "%s: %s\n", builder, why.c_str());
  std::abort();
}

// Each send gets its own brackets, so two sends and one send of the same bytes look different in a
// failure message.
std::string show(const Records &records) {
  std::string shown;
  for (const std::string &record : records) {
    shown += '[';
    // Taken as unsigned so that a byte such as 0xe9 prints as \xe9; a negative char would widen to
    // a longer hex number.
    for (unsigned char c : record) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped,
                    c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
      shown += escaped;
    }
    shown += ']';
  }
  return shown;
}

// The expected outcome of one call: the records it sends when accepted.
struct Expected {
  bool accepted = true;
  // Compared only when `accepted` is true; the models may fill it for a refused call as well.
  Records records;
};

// `sent` must be what the channel recorded for this one call. A refusal has to return -1 with
// nothing sent, so a builder that sends part of a command before refusing fails here too.
void expect(const char *builder, int result, const Expected &expected,
            Records sent) {
  if (!expected.accepted) {
    if (result != -1) fail(builder, "accepted what cannot be sent intact");
    if (!sent.empty()) fail(builder, "refused but sent " + show(sent));
    return;
  }
  if (result != 1) fail(builder, "refused a line that fits");
  if (sent != expected.records)
    fail(builder,
         "sent " + show(sent) + ", expected " + show(expected.records));
}

// A CR LF line: the prefix, fields joined by commas, at most 299 chars; a
// number of more than 9 chars or a string with CR or LF cannot be sent.
class LineModel {
 public:
  explicit LineModel(const char *prefix) : text_(prefix) {}
  LineModel &number(int value) {
    const std::string digits = std::to_string(value);
    // The minus sign counts as a character. fits_ only ever goes from true to false, so one bad
    // field refuses the line whatever follows it.
    if (digits.size() > 9) fits_ = false;
    return field(digits);
  }
  LineModel &text(const std::string &field_text) {
    if (field_text.find_first_of("\r\n") != std::string::npos) fits_ = false;
    return field(field_text);
  }
  Expected expected() const {
    Expected result;
    // The 299 characters include the prefix and the commas but not the CR LF, which is expected as
    // a send of its own.
    result.accepted = fits_ && text_.size() <= 299;
    result.records = {text_, "\r\n"};
    return result;
  }

 private:
  // The first field follows the prefix directly and every later one gets a comma, even after an
  // empty field: prefix "A" with "" and 1 gives "A,1".
  LineModel &field(const std::string &field_text) {
    if (!first_) text_ += ',';
    first_ = false;
    text_ += field_text;
    return *this;
  }

  std::string text_;
  bool fits_ = true;
  bool first_ = true;
};

// A line ended by a lone CR goes out one byte per send.
void add_bytewise(Records &records, const std::string &line) {
  for (char c : line) records.emplace_back(1, c);
  records.emplace_back("\r");
}

// One channel lives for the whole process, so records outlast a single input; each check has to
// take its own records before the next call is made.
pelu::test::RecordChannel &channel() {
  static pelu::test::RecordChannel shared;
  return shared;
}

void fuzz_setup(Input &in) {
  // Each value is read in its own declaration because that fixes the order in which input bytes
  // are used; as arguments of one call they could be read in any order.
  const int label_length_mm = in.number(), h_value = in.number(),
            s_value = in.number(), q_form = in.number() % 3,
            q_second = in.number(), q_third = in.number();
  // The remainder keeps the sign, so q_form runs from -2 to 2; only 1 selects the ",0," form and
  // the other four values must all give the plain one.
  const std::string q = "^Q" + std::to_string(label_length_mm) +
                        (q_form == 1 ? ",0," + std::to_string(q_third)
                                     : "," + std::to_string(q_second));
  const std::string h = "^H" + std::to_string(h_value);
  Expected expected;
  // The limits count the two-character command: "^Q100,99999" is 11 characters and just fits, and
  // "^H" leaves room for -9 to 99. s_value is no ground for refusal.
  expected.accepted = q.size() <= 11 && h.size() <= 4;
  add_bytewise(expected.records, q);
  add_bytewise(expected.records, h);
  // Unsigned addition wraps where INT_MAX would overflow an int, and the cast keeps the low byte:
  // 5 gives '5', -1 gives '/'. The list form of the string also keeps a NUL, which -48 produces.
  add_bytewise(
      expected.records,
      std::string{'^', 'S',
                  static_cast<char>(48u + static_cast<unsigned>(s_value))});
  const int result =
      setup(label_length_mm, h_value, s_value, q_form, q_second, q_third);
  expect("setup", result, expected, channel().records());
}

void fuzz_font_text(Input &in, int which) {
  const std::string s1 = in.text();
  const int n2 = in.number(), n3 = in.number(), n4 = in.number(),
            n5 = in.number(), n6 = in.number();
  const std::string s7 = in.text(), s8 = in.text();
  const char *prefix = which == 0 ? "A" : "V";
  const Expected expected = LineModel(prefix)
                                .text(s1)
                                .number(n2)
                                .number(n3)
                                .number(n4)
                                .number(n5)
                                .number(n6)
                                .text(s7)
                                .text(s8)
                                .expected();
  // Both functions have the same signature, so one model serves them and only the prefix differs.
  const auto call = which == 0 ? InternalFont_TextOut : DownloadFont_TextOut;
  const int result =
      call(s1.c_str(), n2, n3, n4, n5, n6, s7.c_str(), s8.c_str());
  expect(prefix, result, expected, channel().records());
}

void fuzz_font_text_short(Input &in, int which) {
  const std::string s1 = in.text();
  const int n2 = in.number(), n3 = in.number();
  const std::string s4 = in.text();
  const char *prefix = which == 0 ? "A" : "V";
  // The fixed middle part goes in as one field with its commas already inside, which gives the
  // same text as four separate fields.
  const Expected expected = LineModel(prefix)
                                .text(s1)
                                .number(n2)
                                .number(n3)
                                .text("1,1,0,0E")
                                .text(s4)
                                .expected();
  const auto call =
      which == 0 ? InternalFont_TextOut_S : DownloadFont_TextOut_S;
  const int result = call(s1.c_str(), n2, n3, s4.c_str());
  expect(which == 0 ? "A_S" : "V_S", result, expected, channel().records());
}

void fuzz_truetype_text(Input &in) {
  const std::string s1 = in.text();
  const int n2 = in.number(), n3 = in.number(), n4 = in.number(),
            n5 = in.number(), n6 = in.number();
  const std::string s7 = in.text(), s8 = in.text();
  const int n9 = in.number();
  const std::string s10 = in.text();
  const Expected expected = LineModel("AT")
                                .text(s1)
                                .number(n2)
                                .number(n3)
                                .number(n4)
                                .number(n5)
                                .number(n6)
                                .text(s7)
                                .text(s8)
                                .number(n9)
                                .text(s10)
                                .expected();
  const int result = TrueTypeFont_TextOut(
      s1.c_str(), n2, n3, n4, n5, n6, s7.c_str(), s8.c_str(), n9, s10.c_str());
  expect("AT", result, expected, channel().records());
}

void fuzz_truetype_text_short(Input &in) {
  const std::string s1 = in.text();
  const int n2 = in.number(), n3 = in.number();
  const std::string s4 = in.text();
  // The font goes in twice, as font and as name. The fixed parts and two one-digit numbers take 23
  // characters, so a font longer than 138 characters can never fit.
  const Expected expected = LineModel("AT")
                                .text(s1)
                                .number(n2)
                                .number(n3)
                                .text("133,133,0,0E")
                                .text(s1)
                                .text("0")
                                .text(s4)
                                .expected();
  const int result = TrueTypeFont_TextOut_S(s1.c_str(), n2, n3, s4.c_str());
  expect("AT_S", result, expected, channel().records());
}

void fuzz_bar(Input &in) {
  const std::string s1 = in.text();
  int n[7];
  for (int &value : n) value = in.number();
  const std::string s9 = in.text();
  LineModel model("B");
  model.text(s1);
  for (int value : n) model.number(value);
  model.text(s9);
  const int result =
      Bar(s1.c_str(), n[0], n[1], n[2], n[3], n[4], n[5], n[6], s9.c_str());
  expect("B", result, model.expected(), channel().records());
}

void fuzz_bar_short(Input &in) {
  const std::string s1 = in.text();
  const int n2 = in.number(), n3 = in.number();
  const std::string s4 = in.text();
  const Expected expected = LineModel("B")
                                .text(s1)
                                .number(n2)
                                .number(n3)
                                .text("2,6,80,0,1")
                                .text(s4)
                                .expected();
  const int result = Bar_S(s1.c_str(), n2, n3, s4.c_str());
  expect("B_S", result, expected, channel().records());
}

// A positive count is kept within the data the harness holds; a negative
// one is passed as it is and must not be read.
int data_count(Input &in) {
  const int count = in.number();
  // Positive counts become 0 to 599 (999999 gives 399), and a multiple of 600 tests a QR code with
  // no data.
  return count > 0 ? count % 600 : count;
}

// The payload is a third record after the line and its CR LF. A count of 0 expects no third send,
// and a negative count is refused even when the line itself fits.
Expected qr_expected(LineModel &model, int count, const std::string &data) {
  Expected expected = model.expected();
  if (count < 0) expected.accepted = false;
  if (count > 0) expected.records.push_back(data);
  return expected;
}

void fuzz_qrcode(Input &in) {
  int n[4];
  for (int &value : n) value = in.number();
  const std::string s5 = in.text();
  const int n6 = in.number(), n7 = in.number();
  const int count = data_count(in);
  const int n9 = in.number();
  const std::string data = in.bytes(count > 0 ? count : 0);
  LineModel model("W");
  for (int value : n) model.number(value);
  model.text(s5).number(n6).number(n7).number(count).number(n9);
  const int result = Bar_QRcode(n[0], n[1], n[2], n[3], s5.c_str(), n6, n7,
                                count, n9, data.data());
  expect("W", result, qr_expected(model, count, data), channel().records());
}

void fuzz_qrcode_short(Input &in) {
  const int n1 = in.number(), n2 = in.number();
  const int count = data_count(in);
  const std::string data = in.bytes(count > 0 ? count : 0);
  LineModel model("W");
  model.number(n1).number(n2).text("5,2,M,8,5").number(count).number(0);
  const int result = Bar_QRcode_S(n1, n2, count, data.data());
  expect("W_S", result, qr_expected(model, count, data), channel().records());
}

void fuzz_line(Input &in, bool horizontal) {
  const int x = in.number(), y = in.number(), length = in.number(),
            thickness = in.number();
  // Starting from 0LL makes both additions 64-bit, so a corner beyond the int range is seen
  // instead of overflowing.
  const long long x2 = 0LL + x + (horizontal ? length : thickness);
  const long long y2 = 0LL + y + (horizontal ? thickness : length);
  // The prefix brings its own comma because the first field gets none. With x 10, y 20, length 100
  // and thickness 5 the horizontal line is "Lo,10,20,110,25" and the vertical one
  // "Lo,10,20,15,120".
  LineModel model("Lo,");
  model.number(x).number(y);
  Expected expected;
  // number() takes an int, so a corner that does not fit one has to be refused here, before any
  // narrowing.
  if (x2 < INT_MIN || x2 > INT_MAX || y2 < INT_MIN || y2 > INT_MAX) {
    expected.accepted = false;
  } else {
    expected = model.number(static_cast<int>(x2))
                   .number(static_cast<int>(y2))
                   .expected();
  }
  const int result = horizontal ? DrawHorLine(x, y, length, thickness)
                                : DrawVerLine(x, y, length, thickness);
  expect(horizontal ? "DrawHorLine" : "DrawVerLine", result, expected,
         channel().records());
}

void fuzz_graphic(Input &in, bool inverted) {
  const int x = in.number(), y = in.number();
  int width = in.number(), rows = in.number();
  // Up to 255 bytes per row, past elprint's 200-byte pieces.
  if (width > 0) width %= 2041;
  if (rows > 0) rows %= 9;
  // Rows are padded to whole bytes: a width of 9 takes 2 bytes. A width of 0 is accepted and
  // leaves only the header to send.
  const int row_bytes = width > 0 ? (width + 7) / 8 : 0;
  const std::string image =
      in.bytes(width >= 0 && rows > 0 ? std::size_t(row_bytes) * rows : 0);
  Expected expected;
  // Only the signs decide. The header goes out byte by byte, so the 9-character limit on numbers
  // does not apply to x and y here.
  expected.accepted = width >= 0 && rows >= 0;
  add_bytewise(expected.records,
               "Q" + std::to_string(x) + "," + std::to_string(y) + "," +
                   std::to_string(row_bytes) + "," + std::to_string(rows));
  for (int row = 0; expected.accepted && row < rows; ++row) {
    std::string bytes = image.substr(std::size_t(row) * row_bytes, row_bytes);
    if (inverted)
      for (char &c : bytes) c = static_cast<char>(~c);
    // elprint is expected to cut a row into pieces of 200 bytes, so 255 bytes make sends of 200
    // and 55; for Qprint the step exceeds any row, which stays whole. An empty row adds no record.
    for (std::size_t at = 0; at < bytes.size(); at += inverted ? 200 : 1 << 30)
      expected.records.push_back(bytes.substr(at, inverted ? 200 : 1 << 30));
  }
  const auto *data = reinterpret_cast<const unsigned char *>(image.data());
  const int result = inverted ? elprint(x, y, data, width, rows)
                              : Qprint(x, y, data, width, rows);
  expect(inverted ? "elprint" : "Qprint", result, expected,
         channel().records());
}

void fuzz_number_text(Input &in) {
  const int value = in.number();
  const std::string digits = std::to_string(value);
  // Just large enough for "-2147483648", 11 characters, and its NUL.
  char buffer[12];
  // The radix is an arbitrary byte on purpose: the text must be decimal whatever it says.
  itoa(value, buffer, in.byte());
  if (digits != buffer) fail("itoa", buffer);
  const char *text = IntToStr(value);
  if (text != strtemp) fail("IntToStr", "not strtemp");
  // Too long for strtemp: never a cut, wrong number.
  const bool fits = digits.size() <= 9;
  if (fits ? digits != text : *text != '\0') fail("IntToStr", text);
}

void fuzz_one_call(Input &in) {
  // Values 0 to 14 pick the builders and 15, the one left for default, the number routines, which
  // are checked by their text and not by records.
  switch (in.byte() % 16) {
    case 0:
      return fuzz_setup(in);
    case 1:
      return fuzz_font_text(in, 0);
    case 2:
      return fuzz_font_text(in, 1);
    case 3:
      return fuzz_truetype_text(in);
    case 4:
      return fuzz_font_text_short(in, 0);
    case 5:
      return fuzz_font_text_short(in, 1);
    case 6:
      return fuzz_truetype_text_short(in);
    case 7:
      return fuzz_bar(in);
    case 8:
      return fuzz_bar_short(in);
    case 9:
      return fuzz_qrcode(in);
    case 10:
      return fuzz_qrcode_short(in);
    case 11:
      return fuzz_line(in, true);
    case 12:
      return fuzz_line(in, false);
    case 13:
      return fuzz_graphic(in, false);
    case 14:
      return fuzz_graphic(in, true);
    default:
      return fuzz_number_text(in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  Input in(data, size);
  (void)channel().records();  // whatever an earlier input left
  // At most 32 calls are made per input. The test for remaining bytes comes before each call, so
  // the last one may run dry midway and finish on zeros.
  for (int call = 0; call < 32 && !in.empty(); ++call) fuzz_one_call(in);
  return 0;
}
