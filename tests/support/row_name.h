// Names the rows of a table of cases in a GoogleTest parameterised test:
//   INSTANTIATE_TEST_SUITE_P(Set, Suite, testing::ValuesIn(kCases),
//                            pelu::test::row_name);
// takes each row's `name` (or `what`, where the table calls it that).
#ifndef PELU_TESTS_SUPPORT_ROW_NAME_H
#define PELU_TESTS_SUPPORT_ROW_NAME_H

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pelu::test {

// GoogleTest takes letters, digits and '_' in a test's name only.
inline std::string test_name(std::string_view text) {
  std::string name(text);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const {
    if constexpr (requires { info.param.name; })
      return test_name(info.param.name);
    else
      return test_name(info.param.what);
  }
};

inline constexpr RowName row_name{};

}  // namespace pelu::test

#endif  // PELU_TESTS_SUPPORT_ROW_NAME_H
