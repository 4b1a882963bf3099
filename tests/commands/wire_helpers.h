// What the builders put on the wire, as records of a RecordChannel (one
// record per sendbuf call).
#ifndef PELU_TESTS_COMMANDS_WIRE_HELPERS_H
#define PELU_TESTS_COMMANDS_WIRE_HELPERS_H

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pelu.h"

namespace pelu::test {

using Records = std::vector<std::string>;

// A line sent with sendcommand: the text, then CR LF on its own.
inline Records crLfLine(std::string text) {
  return {std::move(text), "\r\n"};
}

// Text sent byte by byte, as prnstr and dprint do.
inline Records eachByte(std::string_view text) {
  Records records;
  for (char byte : text) records.emplace_back(1, byte);
  return records;
}

inline Records joined(std::initializer_list<Records> parts) {
  Records all;
  for (const Records &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A builder call with the result and the records it must produce.
struct WireCase {
  const char *name;
  std::function<int()> call;
  int result;
  Records records;
};

// Test names show the row's name, not the bytes of the row.
inline void PrintTo(const WireCase &row, std::ostream *out) {
  *out << row.name;
}

// The result of a call and how many sendbuf calls it made. Over the socket
// every sendbuf call prints one debug line, also when it fails or sends
// nothing, so the count holds where no record can show it.
struct CountedCall {
  int result;
  int sends;
};

inline CountedCall countSends(const std::function<int()> &call) {
  PeluDebug = 1;
  testing::internal::CaptureStdout();
  const int result = call();
  const std::string output = testing::internal::GetCapturedStdout();
  PeluDebug = 0;
  int sends = 0;
  const std::string_view line = "\t[sendbuf]Send to Socket\n";
  for (auto at = output.find(line); at != std::string::npos;
       at = output.find(line, at + line.size()))
    ++sends;
  return {result, sends};
}

}  // namespace pelu::test

#endif  // PELU_TESTS_COMMANDS_WIRE_HELPERS_H
