// Replays the fuzzer's seeds and every input that once made it fail through
// the fuzz harness itself, so that a fault found by fuzzing stays fixed in
// every build of the ordinary suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::string> fuzz_inputs() {
    std::vector<std::string> files;
    std::istringstream dirs(FUZZ_INPUT_DIRS);
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string test_name(const fs::path &file) {
    std::string name = file.parent_path().filename().string() + "_" + file.filename().string();
    for (char &c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    return name;
}

class fuzz_input : public testing::TestWithParam<std::string> {};

// The harness aborts, failing the test, when the library crashes, fails
// without a message, or converts an image that does not read back as the
// same image with its samples flipped.
TEST_P(fuzz_input, converts_or_fails_with_a_message) {
    std::ifstream file(GetParam(), std::ios::binary);
    ASSERT_TRUE(file) << GetParam();
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerInitialize(nullptr, nullptr);
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(files, fuzz_input, testing::ValuesIn(fuzz_inputs()),
                         [](const auto &test) { return test_name(test.param); });

}  // namespace
