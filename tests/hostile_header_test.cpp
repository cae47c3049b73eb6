// Headers that claim far more than their input holds. What such an input
// costs must follow what it holds: each ends at once with one line, inside an
// address space far smaller than the rows its header asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

struct claim_case {
    const char *name;
    std::string input;
    std::string from_file;  // the message when the input is a regular file
    std::string from_pipe;  // and when its size is unknown
};

std::vector<claim_case> claim_cases() {
    const std::string ends_at_first_row = "input ends in row 1 of 1 after 0 of its ";
    const std::string no_rows_to_read =
        "plain PGM header: the image has no rows, and its row of 65565535 x 1 samples (786786420 bytes) can never be "
        "laid out: rows over 1 MiB are laid out only once the input holds one";
    return {
        {"pam_wide_row", "P7\nWIDTH 250000000\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nENDHDR\n",
         ends_at_first_row + "500000000 bytes (byte offset 56): the file holds 0 bytes of raster, the header declares "
                             "500000000",
         ends_at_first_row + "500000000 bytes (byte offset 56)"},
        {"pam_deep_tuple", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 400000000\nMAXVAL 255\nENDHDR\n",
         ends_at_first_row + "400000000 bytes (byte offset 54): the file holds 0 bytes of raster, the header declares "
                             "400000000",
         ends_at_first_row + "400000000 bytes (byte offset 54)"},
        {"pbm_raw", "P4\n2000000000 1\n",
         ends_at_first_row + "250000000 bytes (byte offset 16): the file holds 0 bytes of raster, the header declares "
                             "250000000",
         ends_at_first_row + "250000000 bytes (byte offset 16)"},
        {"pgm_plain", "P2\n250000000 1\n65535\n1 2 3\n",
         "input ends inside the raster (byte offset 27): the file holds 6 bytes of raster, and the header's 1 row of "
         "250000000 samples takes at least 499999999",
         "input ends in row 1 of 1 after 6 bytes, fewer than its 250000000 samples take (byte offset 27)"},
        {"pbm_plain", "P1\n250000000 1\n0101",
         "input ends inside the raster (byte offset 19): the file holds 4 bytes of raster, and the header's 1 row of "
         "250000000 samples takes at least 250000000",
         "input ends in row 1 of 1 after 4 bytes, fewer than its 250000000 samples take (byte offset 19)"},
        // Complete as it stands, yet no row will ever come to back its claim.
        {"no_rows", "P2\n65565535 0\n5\n", no_rows_to_read, no_rows_to_read},
        // The raster is there but short, well past the first row.
        {"truncated_later", "P5\n3000000 4\n255\n" + std::string(7000000, '\x01'),
         "input ends in row 3 of 4 after 1000000 of its 3000000 bytes (byte offset 7000017): the file holds 7000000 "
         "bytes of raster, the header declares 12000000",
         "input ends in row 3 of 4 after 1000000 of its 3000000 bytes (byte offset 7000017)"},
    };
}

void PrintTo(const claim_case &c, std::ostream *os) { *os << c.name; }

class header_claim : public testing::TestWithParam<claim_case> {
protected:
    // Each of these rows needs gigabytes; 256 MiB would already fail them.
    static cli::run_options limited(bool through_pipe) {
        cli::run_options options;
        options.address_space_kib = 256 * 1024;
        options.input_through_pipe = through_pipe;
        return options;
    }

    void SetUp() override {
        // Sanitizer run times and valgrind reserve more address space.
        if (cli::run("P5\n1 1\n255\nx", limited(false)).exit_status != 0)
            GTEST_SKIP() << "the program does not run within a 256 MiB address space here";
    }
};

TEST_P(header_claim, from_a_file_is_refused_before_anything_is_laid_out) {
    const auto result = cli::run(GetParam().input, limited(false));
    EXPECT_EQ(result.err, "sampflip: " + GetParam().from_file + "\n");
    EXPECT_EQ(result.exit_status, 1);
}

TEST_P(header_claim, through_a_pipe_is_refused_once_the_input_runs_short) {
    const auto result = cli::run(GetParam().input, limited(true));
    EXPECT_EQ(result.err, "sampflip: " + GetParam().from_pipe + "\n");
    EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(inputs, header_claim, testing::ValuesIn(claim_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// Wide rows that the input does hold are laid out and converted, a pipe's
// included: a one-row 16-bit signal of 10,000,000 samples.
TEST(wide_rows, that_the_input_holds_convert) {
    std::string image = "P5\n10000000 1\n65535\n";
    std::string expected = image;
    for (int i = 0; i < 10000000; ++i) {
        image += static_cast<char>(i >> 8);
        image += static_cast<char>(i);
        expected += static_cast<char>(i);
        expected += static_cast<char>(i >> 8);
    }
    for (const bool through_pipe : {false, true}) {
        cli::run_options options;
        options.input_through_pipe = through_pipe;
        const auto result = cli::run(image, options);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(result.out == expected) << (through_pipe ? "through a pipe" : "from a file");
    }
}

}  // namespace
