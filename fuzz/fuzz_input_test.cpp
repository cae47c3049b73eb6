// Replays the fuzzers' seeds and every input that once made one fail through
// the filter's two targets, and sampflip-fix's through its own, so that a fault found by fuzzing stays fixed in every
// build of the ordinary suite.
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

std::vector<std::string> fuzz_inputs(const char *folders) {
    std::vector<std::string> files;
    std::istringstream dirs(folders);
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

INSTANTIATE_TEST_SUITE_P(files, fuzz_input, testing::ValuesIn(fuzz_inputs(FUZZ_INPUT_DIRS)),
                         [](const auto &test) { return test_name(test.param); });

// sampflip-fix's plan and rewrite: each input as it stands, and behind
// several first bytes (its verdicts) with blocks of 2 bytes, so that every
// image of 16-bit samples of a seed is flipped and every sample straddles the
// end of a block; each time with the plan keeping its spans (second byte 0)
// and dropping them (0x40), so that the rewrite also walks the file again.
class fix_fuzz_input : public fuzz_input {};

TEST_P(fix_fuzz_input, rewrites_to_the_same_images_with_the_chosen_rasters_flipped_or_fails_with_a_message) {
    const std::string bytes = read_file(GetParam());
    run(fuzz::fix_rewrite, bytes);
    if (bytes.size() < 2) return;
    for (const char verdicts : {'\x00', '\x55', '\xAA', '\xFF'})
        for (const char blocks_and_spans : {'\x00', '\x40'})
            run(fuzz::fix_rewrite, std::string{verdicts, blocks_and_spans} + bytes.substr(2));
}

INSTANTIATE_TEST_SUITE_P(files, fix_fuzz_input, testing::ValuesIn(fuzz_inputs(FIX_FUZZ_INPUT_DIRS)),
                         [](const auto &test) { return test_name(test.param); });

}  // namespace
