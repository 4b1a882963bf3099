/*
 * Converts label data between encodings, using iconv for text and OpenSSL for hex and base64. The
 * two UTF-8 functions share convert, which yields raw bytes that they copy into their own string
 * type, and they replace its reason with one that fits their target. Each public function assigns
 * its result only on success, so a failure leaves the caller's output as it was. The problem text
 * has meaning only after a false return.
 */
#include "text_codec.h"

#include <iconv.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace pelu::cli {
namespace {

// Lets a unique_ptr hold the iconv handle, so every return from convert closes it.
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
  // iconv_open signals failure with -1, not null. The pointer would take that for a real handle
  // and close it, hence the release.
  if (converter.get() == reinterpret_cast<void *>(-1)) {
    converter.release();
    problem = "cannot convert text to " + std::string(target);
    return false;
  }
  // Four bytes out per byte in is enough for either target.
  output.assign(utf8.size() * 4 + 4, '\0');
  std::string input = utf8;
  char *in = input.data();
  size_t in_left = input.size();
  char *out = output.data();
  size_t out_left = output.size();
  size_t result = iconv(static_cast<iconv_t>(converter.get()), &in, &in_left,
                        &out, &out_left);
  if (result == static_cast<size_t>(-1)) {
    // iconv lowers in_left as it consumes input, so the difference is the position where it
    // stopped: 10 bytes with 3 left gives 7.
    size_t offset = input.size() - in_left;
    problem =
        errno == EILSEQ && static_cast<unsigned char>(input[offset]) < 0x80
            ? "is not valid UTF-8"
            : "holds a character that cannot be converted at byte " +
                  std::to_string(offset);
    if (errno == EINVAL) problem = "ends inside a UTF-8 character";
    return false;
  }
  // Cuts off the unused tail. A two-byte character bound for Latin-1 gets a 12-byte buffer and
  // fills 1, so out_left is 11 and one byte stays.
  output.resize(output.size() - out_left);
  return true;
}

}  // namespace

bool utf8_to_latin1(const std::string &utf8, std::string &latin1,
                    std::string &problem) {
  std::vector<char> output;
  if (!convert("ISO-8859-1", utf8, output, problem)) {
    // Depends on the wording of the reason set in convert; change the two together.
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
  // WCHAR_T is the host's own wide encoding, so the bytes can be read directly as wchar_t.
  wide.assign(reinterpret_cast<const wchar_t *>(output.data()),
              output.size() / sizeof(wchar_t));
  return true;
}

bool decode_hex(const std::string &hex, std::string &bytes,
                std::string &problem) {
  long length = 0;
  // OpenSSL allocates this buffer, so it has to go back through OPENSSL_free. Null means the
  // digits could not be decoded.
  std::unique_ptr<unsigned char, void (*)(unsigned char *)> decoded(
      OPENSSL_hexstr2buf(hex.c_str(), &length),
      [](unsigned char *buffer) { OPENSSL_free(buffer); });
  if (!decoded || hex.empty()) {
    problem = "must be pairs of hex digits";
    return false;
  }
  bytes.assign(reinterpret_cast<const char *>(decoded.get()),
               static_cast<size_t>(length));
  return true;
}

bool decode_base64(const std::string &base64, std::string &bytes,
                   std::string &problem) {
  // Set in advance for both failing returns below.
  problem = "is not valid base64";
  // Base64 comes in groups of four characters. This test also guarantees the two last characters
  // that the padding count looks at.
  if (base64.empty() || base64.size() % 4 != 0) return false;
  std::vector<unsigned char> decoded(base64.size() / 4 * 3);
  int length = EVP_DecodeBlock(
      decoded.data(), reinterpret_cast<const unsigned char *>(base64.data()),
      static_cast<int>(base64.size()));
  if (length < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t padding =
      static_cast<size_t>(std::count(base64.end() - 2, base64.end(), '='));
  // "QQ==" decodes to 3 bytes, of which 2 are padding, leaving the single byte "A".
  bytes.assign(reinterpret_cast<const char *>(decoded.data()),
               static_cast<size_t>(length) - padding);
  return true;
}

}  // namespace pelu::cli
