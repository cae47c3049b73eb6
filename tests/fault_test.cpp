// Hostile and broken input, and a hostile environment: the program must end
// with a one-line message and status 1, or convert the image with status 0,
// and never die by a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

using cli::run;

struct image_case {
    const char *name;
    std::string bytes;
    std::size_t header_size;  // bytes before the raster
};

std::string operator""_bytes(const char *text, std::size_t length) { return {text, length}; }

// One small valid image of each member. Each plain image ends with a one-digit
// sample and a newline, so that every shorter prefix lacks a sample.
std::vector<image_case> images() {
    return {
        {"pbm_plain", "P1\n# c\n4 2\n1010\n0 1 1 1\n", 11},
        {"pgm_plain_16_bit", "P2\n2 2\n65535\n1 256\n65535 7\n", 13},
        {"ppm_plain_8_bit", "P3\n1 2\n255\n1 2 3\n4 5 6\n", 11},
        {"pbm_raw", "P4\n10 2\n\xa5\xc0\x00\x40"_bytes, 8},
        {"pgm_raw_16_bit", "P5 # c\n2 1\n65535\n\x01\x02\x00\x0a"_bytes, 17},
        {"ppm_raw_8_bit", "P6\n2 1\n255\n\x01\x02\x03\x20\x0a\xff"_bytes, 11},
        {"pam_16_bit",
         "P7\n# c\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAY\nTUPLTYPE _ALPHA\nENDHDR\n"
         "\x01\x02\x03\x04\x00\x0a\xff\x00"_bytes,
         80},
    };
}

void PrintTo(const image_case &c, std::ostream *os) { *os << c.name; }

bool is_plain(const image_case &image) { return image.bytes[1] >= '1' && image.bytes[1] <= '3'; }

// A failure is one line naming the program; a success prints nothing.
void expect_clean_ending(const cli::run_result &result, const std::string &input) {
    const std::string shown = testing::PrintToString(input);
    EXPECT_EQ(result.signal, 0) << shown;
    ASSERT_TRUE(result.exit_status == 0 || result.exit_status == 1) << result.exit_status << " for " << shown;
    if (result.exit_status == 0) {
        EXPECT_EQ(result.err, "") << shown;
    } else {
        EXPECT_EQ(result.err.rfind("sampflip: ", 0), 0u) << result.err << "for " << shown;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err << "for " << shown;
        EXPECT_EQ(result.err.back(), '\n') << shown;
    }
}

class valid_image : public testing::TestWithParam<image_case> {};

TEST_P(valid_image, converts) {
    const auto result = run(GetParam().bytes);
    EXPECT_EQ(result.exit_status, 0) << result.err;
}

TEST_P(valid_image, cut_short_at_any_byte_fails_with_a_message) {
    const std::string &image = GetParam().bytes;
    // A plain image is complete once its last digit is in; only its final
    // newline may go.
    const std::size_t complete = is_plain(GetParam()) ? image.size() - 1 : image.size();
    for (std::size_t length = 0; length < complete; ++length) {
        const std::string prefix = image.substr(0, length);
        const auto result = run(prefix);
        EXPECT_EQ(result.exit_status, 1) << testing::PrintToString(prefix);
        expect_clean_ending(result, prefix);
    }
}

TEST_P(valid_image, with_any_header_byte_changed_converts_or_fails_with_a_message) {
    const std::string &image = GetParam().bytes;
    // Digits and separators reshape the header; NUL, '#' and bytes above
    // 0x7F test the parser's byte handling.
    const char rotating[] = {'#', ' ', '\n', '-', 'A', '\xff', '7', '\r'};
    for (std::size_t at = 0; at < GetParam().header_size; ++at)
        for (const char replacement : {'\0', '9', rotating[at % sizeof rotating]}) {
            if (image[at] == replacement) continue;
            std::string changed = image;
            changed[at] = replacement;
            expect_clean_ending(run(changed), changed);
        }
}

INSTANTIATE_TEST_SUITE_P(members, valid_image, testing::ValuesIn(images()),
                         [](const auto &test) { return std::string(test.param.name); });

// Every input that once made the fuzzer fail, through the program itself.
TEST(fuzz_regression, inputs_convert_or_fail_with_a_message) {
    for (const auto &entry : std::filesystem::directory_iterator(FUZZ_REGRESSIONS_DIR)) {
        const std::string input = cli::read_file(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        expect_clean_ending(run(input), input);
    }
}

TEST(environment, a_row_beyond_the_address_space_limit_is_a_message) {
    cli::run_options limited;
    limited.address_space_kib = 256 * 1024;
    // Sanitizer run times and valgrind reserve more address space than this.
    if (run("P5\n1 1\n255\nx", limited).exit_status != 0)
        GTEST_SKIP() << "the program does not run within a 256 MiB address space here";
    // The input holds its row, so the row is laid out: tuple pointers,
    // samples and raw bytes, 13 bytes a column.
    const auto result = run("P5\n30000000 1\n255\n" + std::string(30000000, '\x5a'), limited);
    EXPECT_EQ(result.err, "sampflip: cannot allocate a row of 30000000 x 1 samples (390000000 bytes): out of memory\n");
    EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
