// Text conversions of label data: UTF-8 to the Latin-1 bytes of the narrow
// text calls or the wide characters of the wide ones, and QR data given as
// hex or base64.
#ifndef PELU_LABEL_TEXT_CODEC_H
#define PELU_LABEL_TEXT_CODEC_H

#include <string>

namespace pelu::label {

// False, with the reason, for bad UTF-8 or a character beyond Latin-1.
bool utf8_to_latin1(const std::string &utf8, std::string &latin1,
                    std::string &problem);
// False, with the reason, for bad UTF-8.
bool utf8_to_wide(const std::string &utf8, std::wstring &wide,
                  std::string &problem);
bool decode_hex(const std::string &hex, std::string &bytes,
                std::string &problem);
bool decode_base64(const std::string &base64, std::string &bytes,
                   std::string &problem);

}  // namespace pelu::label

#endif
