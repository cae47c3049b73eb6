// Replays the fuzzers' seeds and every input that once made one fail through
// both targets, so that a fault found by fuzzing stays fixed in every build
// of the ordinary suite.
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

#include "flip_harness.h"
#include "stream_choice.h"
#include "targets.h"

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

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void run(void (*target)(const std::uint8_t *, std::size_t), const std::string &bytes) {
    target(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}

// The targets abort, failing the test with a message that names the streams,
// when the library crashes, fails without a message, or converts an image
// that does not read back as the same image with its samples flipped.
class fuzz_input : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override { fuzz::install_error_handler(); }
};

TEST_P(fuzz_input, converts_or_fails_with_a_message_through_memory_streams) {
    run(fuzz::flip_in_memory, read_file(GetParam()));
}

// As it stands (a regular file, unless its first byte chooses otherwise),
// then behind every first byte that chooses the streams, so that an image
// found to fail through one kind of stream is tried through all of them.
TEST_P(fuzz_input, converts_or_fails_with_a_message_through_descriptors) {
    const std::string bytes = read_file(GetParam());
    run(fuzz::flip_through_descriptors, bytes);
    const bool chosen = !bytes.empty() && bytes[0] != 'P';
    const std::string image = chosen ? bytes.substr(1) : bytes;
    for (unsigned choice = 0; choice < fuzz::choice_count; ++choice)
        run(fuzz::flip_through_descriptors, static_cast<char>(fuzz::first_choice_byte + choice) + image);
}

INSTANTIATE_TEST_SUITE_P(files, fuzz_input, testing::ValuesIn(fuzz_inputs()),
                         [](const auto &test) { return test_name(test.param); });

}  // namespace
