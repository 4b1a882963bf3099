// Replays the committed inputs of one fuzz target (its regressions and its
// corpus) through the target's entry function, built here without libFuzzer
// and run under the suite's own sanitizers. A regression that comes back
// crashes, or trips a check of the target, in this test.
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

struct Input {
  std::string name;  // a test name: the folder and the file, sanitised
  fs::path path;
};

void PrintTo(const Input &input, std::ostream *out) {
  *out << input.path.string();
}

std::vector<Input> committed_inputs() {
  std::vector<Input> inputs;
  for (const char *folder : {"regressions", "corpus"}) {
    const fs::path directory =
        fs::path(PELU_FUZZ_DIR) / folder / PELU_FUZZ_TARGET;
    if (!fs::is_directory(directory)) continue;
    for (const auto &entry : fs::directory_iterator(directory)) {
      if (!entry.is_regular_file()) continue;
      std::string name =
          std::string(folder) + "_" + entry.path().filename().string();
      std::replace_if(
          name.begin(), name.end(),
          [](unsigned char c) { return !std::isalnum(c); }, '_');
      inputs.push_back({name, entry.path()});
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input &a, const Input &b) { return a.name < b.name; });
  return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzReplay, RunsCleanly) {
  std::ifstream file(GetParam().path, std::ios::binary);
  ASSERT_TRUE(file) << GetParam().path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  EXPECT_EQ(
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
      0);
}

INSTANTIATE_TEST_SUITE_P(, FuzzReplay, ::testing::ValuesIn(committed_inputs()),
                         [](const auto &info) { return info.param.name; });

}  // namespace
