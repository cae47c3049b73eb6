// When a batch of gathered rows fails to get out, the message must name the
// first row that the output does not hold in full, not the row being added
// when the failure came to light.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"

namespace {

struct limit_case {
    const char *name;
    std::string header;
    std::size_t sample_bytes;
    std::size_t row_bytes;
    unsigned rows;
    unsigned long file_size_blocks;  // the output's limit, in the shell's `ulimit -f` units
};

void PrintTo(const limit_case &c, std::ostream *os) { *os << c.name; }

std::string pam_rgb_16(unsigned width, unsigned height) {
    return "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
           "\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n";
}

// Each image is larger than any buffer the program has, read from a regular
// file, so its rows gather in large batches; the first batch meets the limit.
std::vector<limit_case> limit_cases() {
    return {
        {"gray_16_bit_cut_inside_a_row", "P5\n3 300000\n65535\n", 2, 6, 300000, 1},
        {"gray_8_bit_one_byte_rows_cut_between_rows", "P5\n1 1100000\n255\n", 1, 1, 1100000, 1},
        {"rgb_16_bit_pam", pam_rgb_16(5, 40000), 2, 30, 40000, 64},
    };
}

class write_error : public testing::TestWithParam<limit_case> {};

TEST_P(write_error, names_the_first_row_not_written_in_full) {
    const auto command = cli::program_command();
    if (command.size() != 1) GTEST_SKIP() << "the limit would bind " << command[0] << " too";
    const auto &c = GetParam();
    std::string image = c.header;
    std::string flipped = c.header;
    for (std::size_t i = 0; i < c.row_bytes * c.rows; ++i) image += static_cast<char>(i % 253);
    for (std::size_t i = 0; i < c.row_bytes * c.rows; ++i)
        flipped += image[c.header.size() + (c.sample_bytes == 2 ? i ^ 1 : i)];
    cli::run_options options;
    options.file_size_blocks = c.file_size_blocks;

    const auto result = cli::run(image, options);

    ASSERT_GT(result.out.size(), c.header.size()) << result.err;
    ASSERT_LT(result.out.size(), image.size());
    EXPECT_TRUE(result.out == flipped.substr(0, result.out.size())) << "what got out is wrong";
    const std::size_t whole_rows = (result.out.size() - c.header.size()) / c.row_bytes;
    EXPECT_EQ(result.err, "sampflip: cannot write row " + std::to_string(whole_rows + 1) + " of " +
                              std::to_string(c.rows) + " to the output: File too large\n")
        << "the output holds the header and " << whole_rows << " whole rows (" << result.out.size() << " bytes)";
    EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(output_size_limit, write_error, testing::ValuesIn(limit_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
