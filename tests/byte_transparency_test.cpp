// Every byte value must cross standard input and output untranslated: on
// systems whose C run time has text streams, CR LF pairs and Ctrl-Z are the
// bytes a text-mode stream would rewrite or stop at.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"

namespace {

// All 256 byte values in order, then the pairs a text stream rewrites, each
// starting a 16-bit sample.
std::string every_byte_value() {
    std::string raster;
    for (int value = 0; value < 256; ++value) raster += static_cast<char>(value);
    return raster + "\r\n\x1a\n\n\r\x1a\x1a";
}

std::string with_sample_bytes_exchanged(std::string raster) {
    for (std::size_t i = 0; i + 1 < raster.size(); i += 2) std::swap(raster[i], raster[i + 1]);
    return raster;
}

TEST(byte_transparency, sixteen_bit_samples_holding_every_byte_value_are_exchanged_exactly) {
    const std::string raster = every_byte_value();
    const std::string header = "P7\nWIDTH " + std::to_string(raster.size() / 2) +
                               "\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n";
    const auto result = cli::run(header + raster);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, header + with_sample_bytes_exchanged(raster));
}

TEST(byte_transparency, eight_bit_samples_holding_every_byte_value_come_out_identical) {
    const std::string raster = every_byte_value();
    const std::string image = "P5\n" + std::to_string(raster.size()) + " 1\n255\n" + raster;
    const auto result = cli::run(image);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, image);
}

TEST(byte_transparency, headers_with_cr_lf_and_ctrl_z_are_read_as_white_space_and_comment) {
    struct header_case {
        std::string input;
        std::string expected;
    };
    const header_case cases[] = {
        // CR is the one white-space byte after the maxval; the LF after it is raster.
        {"P5\r\n# saved on DOS \x1a\r\n2 1\r\n65535\r\n\x1a\r\x1a", std::string("P5\n2 1\n65535\n") + "\x1a\n\x1a\r"},
        {"P2\r\n2 1\r\n65535\r\n256 26\r\n", "P2\n2 1\n65535\n1 6656\n"},
    };
    for (const auto &c : cases) {
        const auto result = cli::run(c.input);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, c.expected);
    }
}

}  // namespace
