/*
 * Turns UTF-8 text into Latin-1 bytes or wide characters through one shared iconv routine, and
 * decodes hex and base64 by hand. Failures come back as false plus a phrase with no subject of its
 * own, such as "is not valid UTF-8". The text conversions touch their result only on success. The
 * two decoders write `problem` before they look at the input, so it holds text even after success,
 * and a failure part way leaves the bytes decoded so far in `bytes`.
 */
#include "text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace pelu::label {
namespace {

struct IconvClose {
  void operator()(void *handle) const {
    iconv_close(static_cast<iconv_t>(handle));
  }
};

// Converts with iconv into `output`; false, with the reason, when the input
// is bad UTF-8 or holds a character the target cannot take.
bool convert(const char *target, const std::string &utf8,
             std::vector<char> &output, std::string &problem) {
  std::unique_ptr<void, IconvClose> converter(iconv_open(target, "UTF-8"));
  if (converter.get() == reinterpret_cast<void *>(-1)) {
    // iconv_open reports failure as -1, not null, so without the release the destructor would pass
    // -1 to iconv_close.
    converter.release();
    problem = "cannot convert text to " + std::string(target);
    return false;
  }
  // Four bytes out per byte in is enough for either target.
  output.assign(utf8.size() * 4 + 4, '\0');
  // iconv takes a pointer to non-const input and moves it along, hence a copy of the caller's
  // text.
  std::string input = utf8;
  char *in = input.data();
  size_t in_left = input.size();
  char *out = output.data();
  size_t out_left = output.size();
  size_t result = iconv(static_cast<iconv_t>(converter.get()), &in, &in_left,
                        &out, &out_left);
  if (result == static_cast<size_t>(-1)) {
    // On an error iconv leaves `in_left` counting from the start of the sequence it stopped at, so
    // the difference is the number of bytes converted before it.
    size_t offset = input.size() - in_left;
    problem =
        errno == EILSEQ && static_cast<unsigned char>(input[offset]) < 0x80
            ? "is not valid UTF-8"
            : "holds a character that cannot be converted at byte " +
                  std::to_string(offset);
    // EINVAL means the input stops in the middle of a sequence, such as a last byte 0xE2 with
    // nothing after it.
    if (errno == EINVAL) problem = "ends inside a UTF-8 character";
    return false;
  }
  // Cuts the unused tail: "é" is 2 bytes, so the buffer has 12; Latin-1 uses 1, `out_left` is 11
  // and the size becomes 1.
  output.resize(output.size() - out_left);
  return true;
}

}  // namespace

bool utf8_to_latin1(const std::string &utf8, std::string &latin1,
                    std::string &problem) {
  std::vector<char> output;
  if (!convert("ISO-8859-1", utf8, output, problem)) {
    // Matches the wording set in convert(); if that phrase changes, this replacement no longer
    // happens.
    if (problem.starts_with("holds a character"))
      problem = "holds a character outside Latin-1";
    return false;
  }
  latin1.assign(output.begin(), output.end());
  return true;
}

bool utf8_to_wide(const std::string &utf8, std::wstring &wide,
                  std::string &problem) {
  std::vector<char> output;
  if (!convert("WCHAR_T", utf8, output, problem)) {
    problem = "is not valid UTF-8";
    return false;
  }
  // iconv's WCHAR_T is the platform's own wchar_t, so the bytes can be read as such; with 4-byte
  // characters 8 bytes make 2.
  wide.assign(reinterpret_cast<const wchar_t *>(output.data()),
              output.size() / sizeof(wchar_t));
  return true;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool decode_hex(const std::string &hex, std::string &bytes,
                std::string &problem) {
  problem = "must be pairs of hex digits";
  if (hex.empty() || hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_value(hex[i]), low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // "4f" gives 4 * 16 + 15 = 79, the letter "O".
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

// RFC 4648 base64: groups of four characters of the alphabet, "=" only to
// pad the last group to four, nothing else anywhere.
bool decode_base64(const std::string &base64, std::string &bytes,
                   std::string &problem) {
  problem = "is not valid base64";
  if (base64.empty() || base64.size() % 4 != 0) return false;
  // At most two "=" count as padding; a third stays among the data characters and fails in
  // base64_value.
  std::size_t padding = 0;
  while (padding < 2 && base64[base64.size() - 1 - padding] == '=') ++padding;
  std::size_t data_characters = base64.size() - padding;
  bytes.clear();
  unsigned bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < data_characters; ++i) {
    int value = base64_value(base64[i]);
    if (value < 0) return false;
    // Bits already used may shift off the top, as only the lowest `bit_count` are still needed.
    // For "TWE=", T=19 and W=22 make 1238 with 12 bits; shifted right by 4 that is 77, "M", and 4
    // bits wait for the next character.
    bits = (bits << 6) | static_cast<unsigned>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes += static_cast<char>((bits >> bit_count) & 0xff);
    }
  }
  // One data character of a group carries fewer than 8 bits.
  return data_characters % 4 != 1;
}

}  // namespace pelu::label
