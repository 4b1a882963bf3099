// Replays the committed inputs of one fuzz target through the target's entry
// function, built here without libFuzzer and run under the suite's own
// sanitizers: each regression input is a test of its own, the corpus one
// test. An input that comes back crashes, or trips a check of the target.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_in(const char *folder) {
  const fs::path directory =
      fs::path(PELU_FUZZ_DIR) / folder / PELU_FUZZ_TARGET;
  std::vector<fs::path> inputs;
  if (fs::is_directory(directory)) {
    for (const auto &entry : fs::directory_iterator(directory))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void replay(const fs::path &input) {
  std::ifstream file(input, std::ios::binary);
  ASSERT_TRUE(file) << input;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  EXPECT_EQ(
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
      0)
      << input;
}

class FuzzRegression : public ::testing::TestWithParam<fs::path> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegression);

TEST_P(FuzzRegression, RunsCleanly) {
  replay(GetParam());
}

INSTANTIATE_TEST_SUITE_P(, FuzzRegression,
                         ::testing::ValuesIn(inputs_in("regressions")),
                         [](const auto &info) {
                           std::string name = info.param.filename().string();
                           std::replace_if(
                               name.begin(), name.end(),
                               [](unsigned char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

TEST(FuzzCorpus, EveryInputRunsCleanly) {
  const std::vector<fs::path> inputs = inputs_in("corpus");
  EXPECT_FALSE(inputs.empty());
  for (const fs::path &input : inputs) {
    SCOPED_TRACE(input.string());
    replay(input);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
