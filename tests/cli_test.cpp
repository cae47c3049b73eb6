// The program as a user meets it: bytes in, bytes out, a message and an exit
// status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_runner.h"

namespace {

using cli::output_target;
using cli::run;

// name becomes the test name's suffix through the lambda at instantiation, so it uses only
// letters, digits and underscores, as gtest requires, and is unique in the list.
struct flip_case {
    const char *name;
    std::string input;
    std::string expected;
};

// Builds bytes from ints because a string literal would end at an embedded NUL. It would also let
// a hex escape swallow a following hex digit. Values above 127 wrap to the same byte when cast to
// char.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) text += static_cast<char>(value);
    return text;
}

// A 2 x 1 image of depth 3 with 2-byte samples, so its raster is 2 x 3 x 2 = 12 bytes, the length
// of the rasters in pam_16_bit.
const std::string pam16_header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n";

// In the expectations, each 2-byte sample has its bytes swapped (01 02 becomes 02 01), while
// 1-byte rasters come back unchanged. Plain formats swap the decimal values' bytes: 1 becomes 256
// and 258 becomes 513, while 65535 stays. In pbm_raw_pads_with_zero_bits, width 10 takes 2 bytes
// per row, and the 6 padding bits are zeroed, so 0xff becomes 0xc0.
std::vector<flip_case> flip_cases() {
    // space_before_a_comment_delimits_the_raster takes the space after the maxval as the one white
    // space, so "# c\n" is the 4-byte raster. Its pairs swap to " #" and "\nc". In
    // raster_after_a_comment_and_one_white_space, the comment ends at the first newline and the
    // second is the white space.
    return {
        {"pam_16_bit", pam16_header + bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xff, 0x00, 0x0d, 0x0a, 0x1a, 0x00}),
         pam16_header + bytes({0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x00, 0xff, 0x0a, 0x0d, 0x00, 0x1a})},
        {"pam_8_bit_is_unchanged", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01\x80\xff",
         "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01\x80\xff"},
        {"pam_header_is_rewritten_canonically",
         "P7\n# made by hand\n  WIDTH   1 \nTUPLTYPE GRAY\nHEIGHT 1\n\nMAXVAL 300\nDEPTH 1\nTUPLTYPE  SCALE "
         "\nENDHDR\n" +
             bytes({0x12, 0x34}),
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 300\nTUPLTYPE GRAY SCALE\nENDHDR\n" + bytes({0x34, 0x12})},
        {"pgm_16_bit", "P5\n2 1\n65535\n" + bytes({0xab, 0xcd, 0x00, 0x01}),
         "P5\n2 1\n65535\n" + bytes({0xcd, 0xab, 0x01, 0x00})},
        {"pgm_8_bit", "P5 2 1 255\n\x0a\x0d", "P5\n2 1\n255\n\x0a\x0d"},
        {"ppm_16_bit", "P6\n1 1\n1000\n" + bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
         "P6\n1 1\n1000\n" + bytes({0x02, 0x01, 0x04, 0x03, 0x06, 0x05})},
        {"pbm_raw_pads_with_zero_bits", "P4\n10 2\n" + bytes({0xa5, 0xff, 0x00, 0x40}),
         "P4\n10 2\n" + bytes({0xa5, 0xc0, 0x00, 0x40})},
        {"pgm_plain_16_bit", "P2\n3 1\n65535\n1 256 65535\n", "P2\n3 1\n65535\n256 1 65535\n"},
        {"pgm_plain_8_bit_above_maxval", "P2\n2 1\n15\n7 200\n", "P2\n2 1\n15\n7 200\n"},
        {"ppm_plain", "P3\n1 2\n65535\n1 2 3\n# comment\n4 5 6\n", "P3\n1 2\n65535\n256 512 768\n1024 1280 1536\n"},
        {"pbm_plain_without_separators", "P1\n4 2\n1010\n0 1 1 1\n", "P1\n4 2\n1010\n0111\n"},
        {"height_zero_gives_the_header_alone", "P7\nWIDTH 5\nHEIGHT 0\nDEPTH 2\nMAXVAL 65535\nENDHDR\n",
         "P7\nWIDTH 5\nHEIGHT 0\nDEPTH 2\nMAXVAL 65535\nENDHDR\n"},
        {"raster_after_a_comment_and_one_white_space", "P5\n2 1\n65535# c\n\n" + bytes({0x01, 0x02, 0x03, 0x04}),
         "P5\n2 1\n65535\n" + bytes({0x02, 0x01, 0x04, 0x03})},
        {"space_before_a_comment_delimits_the_raster", "P5\n2 1\n65535 # c\n", "P5\n2 1\n65535\n #\nc"},
        {"plain_comments_ended_by_cr", "P2\r# c\r2 1\r65535\r258 # c\r772\r", "P2\n2 1\n65535\n513 1027\n"},
        {"plain_pbm_comment_ended_by_cr", "P1\n2 1\n1# c\r0\n", "P1\n2 1\n10\n"},
        {"plain_sample_with_leading_zeros",
         "P2\n2 1\n65535\n" + std::string(45, '0') + "258 " + std::string(45, '0') + "0\n", "P2\n2 1\n65535\n513 0\n"},
        {"only_the_first_image_is_read", "P5\n1 1\n65535\n\x01\x02P5\n1 1\n255\nx", "P5\n1 1\n65535\n\x02\x01"},
    };
}

// Found by argument-dependent lookup, this makes gtest print the case's name rather than its raw
// bytes.
void PrintTo(const flip_case &c, std::ostream *os) { *os << c.name; }

class flip : public testing::TestWithParam<flip_case> {};

// Uses default options: input from a temp file, output to a temp file, error output collected.
TEST_P(flip, reverses_each_sample_and_keeps_the_header) {
    const auto result = run(GetParam().input);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, GetParam().expected);
}

TEST_P(flip, twice_gives_back_the_canonical_output) {
    // The first pass makes the header canonical; from then on two passes are
    // the identity.
    const auto once = run(GetParam().input);
    // Flips the first output rather than the original input, since the first pass may rewrite the
    // header, padding bits or leading zeros.
    const auto twice = run(once.out);
    EXPECT_EQ(twice.exit_status, 0);
    // A third pass undoes the second, so it must reproduce the first pass's output byte for byte.
    EXPECT_EQ(run(twice.out).out, once.out);
}

// Each instance is named after its case, for example
// formats/flip.reverses_each_sample_and_keeps_the_header/pgm_16_bit.
INSTANTIATE_TEST_SUITE_P(formats, flip, testing::ValuesIn(flip_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// Forty samples of "65535 " make a 240-character input line, which the output has to wrap. The
// trailing "P1\n" is a second image, which only_the_first_image_is_read shows is ignored. end -
// start is a line's length without its newline.
TEST(plain_output, keeps_lines_within_70_characters) {
    std::string row;
    for (int i = 0; i < 40; ++i) row += "65535 ";
    const auto result = run("P2\n40 1\n65535\n" + row + "\nP1\n");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 70u) << result.out.substr(start, end - start);

    // 150 bits without separators or a final newline are regrouped into lines of 70, 70 and 10.
    std::string bits(150, '1');
    const auto pbm = run("P1\n150 1\n" + bits);
    EXPECT_EQ(pbm.out,
              "P1\n150 1\n" + std::string(70, '1') + "\n" + std::string(70, '1') + "\n" + std::string(10, '1') + "\n");
}

// args stays empty except in the last two cases, which check the message given when an argument
// names a file.
struct failure_case {
    const char *name;
    std::string input;
    std::string message;
    std::vector<std::string> args = {};
};

// Several messages quote byte offsets counted from the start of the input. In
// raw_raster_truncated, the 13-byte header plus 9 raster bytes gives offset 22, and rows of 2 x 2
// = 4 bytes leave 1 byte in row 3. In plain_raster_truncated, the 11-byte header plus 7 gives 18,
// and 6 one-digit samples need at least 6 digits and 5 separators, 11 bytes.
std::vector<failure_case> failure_cases() {
    // pam is 28 bytes without MAXVAL and ENDHDR. pam_raster_missing adds "MAXVAL 255\n" (11 bytes)
    // and "ENDHDR\n" (7), which puts the missing raster at byte offset 46.
    const std::string pam = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n";
    // pam_tuple_type_too_long joins its two TUPLTYPE values with a space, 200 + 1 + 60 = 261
    // characters, over 255. pnm_comment_with_a_cr_inside ends the comment at the CR, so "by" at
    // offset 10 ("P5\n# made\r") is read as the width. comment_before_raster_without_white_space
    // finds 0x01 at offset 16, right after the comment's newline.
    return {
        {"empty", "", "input is empty: there is no image to read"},
        {"unknown_magic", "GIF89a",
         "unknown magic number 'GI' at the start of the input: not a PAM, PGM, PPM or PBM image"},
        {"unprintable_magic", "\x1b[",
         "unknown magic number '\\x1B[' at the start of the input: not a PAM, PGM, PPM or PBM image"},
        {"p7_with_space", "P7 332\n", "P7 is not followed by a newline: not a PAM image"},
        {"p7_alone", "P7", "input ends after the PAM magic number"},
        {"one_byte", "P", "input ends after its first byte, inside the magic number"},
        {"pam_unknown_keyword", "P7\nWIDTH 1\nCOLOR red\n", "PAM header line 3: unknown keyword 'COLOR'"},
        {"pam_repeated_keyword", "P7\nWIDTH 1\nWIDTH 2\n", "PAM header line 3: WIDTH appears a second time"},
        {"pam_missing_keyword", pam + "ENDHDR\n", "PAM header has no MAXVAL line before ENDHDR"},
        {"pam_not_a_number", "P7\nWIDTH -1\n", "PAM header line 2: WIDTH value '-1' is not a decimal number"},
        {"pam_text_after_number", "P7\nDEPTH 3 planes\n",
         "PAM header line 2: DEPTH value '3 planes' is not a decimal number"},
        {"pam_no_value", "P7\nHEIGHT\n", "PAM header line 2: HEIGHT has no value"},
        {"pam_width_zero", "P7\nWIDTH 0\n", "PAM header line 2: WIDTH '0' is out of range (1 to 4294967295)"},
        {"pam_width_overflows", "P7\nWIDTH 18446744073709551617\n",
         "PAM header line 2: WIDTH '18446744073709551617' is out of range (1 to 4294967295)"},
        {"pam_maxval_too_large", pam + "MAXVAL 65536\n",
         "PAM header line 5: MAXVAL '65536' is out of range (1 to 65535)"},
        {"pam_maxval_zero", pam + "MAXVAL 0\n", "PAM header line 5: MAXVAL '0' is out of range (1 to 65535)"},
        {"pam_truncated_header", pam + "MAXVAL 255\nENDH", "input ends inside the PAM header, in line 6"},
        {"pam_endhdr_with_text", pam + "MAXVAL 255\nENDHDR now\n", "PAM header line 6: ENDHDR is followed by 'now'"},
        {"pam_endhdr_with_cr", pam + "MAXVAL 255\nENDHDR\r\nx",
         "PAM header line 6: ENDHDR is followed by '\\x0D', not directly by a newline"},
        {"pam_endhdr_with_blanks", pam + "MAXVAL 255\nENDHDR \t\nx",
         "PAM header line 6: ENDHDR is followed by ' \\x09', not directly by a newline"},
        {"pam_line_too_long_after_its_indent",
         "P7\n" + std::string(2000, ' ') + "TUPLTYPE " + std::string(1100, 'A') + "\n",
         "PAM header line 2 is longer than 1024 characters"},
        {"pam_tuple_type_too_long",
         "P7\nTUPLTYPE " + std::string(200, 'A') + "\nTUPLTYPE " + std::string(60, 'B') + "\n",
         "PAM header line 3: TUPLTYPE is longer than 255 characters"},
        {"pam_tuple_type_with_nul", "P7\nTUPLTYPE A" + bytes({0}) + "B\n",
         "PAM header line 2: TUPLTYPE holds a NUL byte"},
        {"pnm_no_white_space_after_magic", "P51 1 255\n", "the PGM magic number is not followed by white space"},
        {"pnm_truncated_header", "P6\n3 2", "input ends inside the PPM header, before its maxval"},
        {"pnm_bad_width", "P5\n12a 1\n255\n", "PGM header: width '12a' is not a decimal number (byte offset 3)"},
        {"pnm_long_number_not_decimal", "P5\n" + std::string(40, '0') + "abc 1\n255\n",
         "PGM header: width '00000000000000000000000000000000...' is not a decimal number (byte offset 3)"},
        {"pnm_comment_with_a_cr_inside", "P5\n# made\rby hand\n2 1\n255\n",
         "PGM header: width 'by' is not a decimal number (byte offset 10)"},
        {"comment_before_raster_without_white_space", "P5\n2 1\n65535# c\n" + bytes({0x01, 0x02, 0x03, 0x04}),
         "PGM header: the comment after the maxval is followed by '\\x01' instead of white space (byte offset 16)"},
        {"pnm_width_zero", "P4\n0 1\n", "PBM header: width '0' is out of range (1 to 4294967295)"},
        {"pnm_height_overflows", "P5\n1 4294967296\n255\n",
         "PGM header: height '4294967296' is out of range (0 to 4294967295)"},
        {"pnm_maxval_too_large", "P2\n1 1\n70000\n", "plain PGM header: maxval '70000' is out of range (1 to 65535)"},
        {"raw_raster_truncated", "P5\n2 3\n65535\n" + std::string(9, 'x'),
         "input ends in row 3 of 3 after 1 of its 4 bytes (byte offset 22): the file holds 9 bytes of raster, the "
         "header declares 12"},
        {"pam_raster_missing", pam + "MAXVAL 255\nENDHDR\n",
         "input ends in row 1 of 1 after 0 of its 1 byte (byte offset 46): the file holds 0 bytes of raster, the "
         "header declares 1"},
        {"raw_raster_of_one_byte", "P5\n2 1\n255\nx",
         "input ends in row 1 of 1 after 1 of its 2 bytes (byte offset 12): the file holds 1 byte of raster, the "
         "header declares 2"},
        {"plain_raster_truncated", "P3\n2 1\n255\n1 2 3 4",
         "input ends inside the raster (byte offset 18): the file holds 7 bytes of raster, and the header's 1 row of "
         "6 samples takes at least 11"},
        {"plain_raster_of_one_sample_missing", "P2\n1 1\n255\n",
         "input ends inside the raster (byte offset 11): the file holds 0 bytes of raster, and the header's 1 row of "
         "1 sample takes at least 1"},
        {"plain_sample_not_a_number", "P2\n2 1\n255\n1 x\n",
         "plain PGM row 1: sample 'x' is not a decimal number (byte offset 13)"},
        {"plain_sample_too_large_for_1_byte", "P2\n1 1\n255\n256\n",
         "plain PGM row 1: sample '256' does not fit in 1 byte (maxval 255)"},
        {"plain_sample_too_large_for_2_bytes", "P3\n1 1\n256\n0 0 65536\n",
         "plain PPM row 1: sample '65536' does not fit in 2 bytes (maxval 256)"},
        {"plain_pbm_bad_digit", "P1\n2 1\n12\n", "plain PBM row 1: '2' is not a 0 or 1 (byte offset 8)"},
        {"row_too_large_to_allocate", "P7\nWIDTH 4294967295\nHEIGHT 1\nDEPTH 4294967295\nMAXVAL 255\nENDHDR\n",
         "a row of 4294967295 x 4294967295 samples is too large for this machine's address space"},
        // Someone who named a file learns that it was not read.
        {"empty_after_an_argument",
         "",
         "input is empty: the image is read from standard input, not from the arguments (usage: sampflip < input > "
         "output)",
         {"photo.pam"}},
        {"one_byte_after_an_argument", "P", "input ends after its first byte, inside the magic number", {"photo.pam"}},
    };
}

// Prints only the case's name in failure messages, for the same reason as the flip_case overload.
void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class bad_input : public testing::TestWithParam<failure_case> {};

// The program's name prefixes the single line, and no other error output is allowed.
TEST_P(bad_input, ends_with_one_line_and_status_1) {
    cli::run_options options;
    options.args = GetParam().args;
    const auto result = run(GetParam().input, options);
    EXPECT_EQ(result.err, "sampflip: " + GetParam().message + "\n");
    EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(inputs, bad_input, testing::ValuesIn(failure_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// A 2 x 2 image with 2-byte samples: a 13-byte header and 8 raster bytes, 21 bytes in all.
const std::string small_image = "P5\n2 2\n65535\n" + bytes({1, 2, 3, 4, 5, 6, 7, 8});

// Opening "/" read-only succeeds in the spawn file actions, so the failure surfaces at the
// program's first read, with EISDIR.
TEST(environment, input_that_is_a_directory_is_a_read_error) {
    cli::run_options options;
    options.input_path = "/";
    const auto result = run("", options);
    EXPECT_EQ(result.err, "sampflip: cannot read input at byte offset 0: Is a directory\n");
    EXPECT_EQ(result.exit_status, 1);
}

// The third case has height 0, so the header is the whole output, and its failure must still be
// reported.
TEST(environment, output_failures_are_never_success) {
    struct target_case {
        output_target target;
        std::string input;
        std::string message;
    };
    const target_case cases[] = {
        {output_target::dev_full, small_image, "cannot write the header to the output: No space left on device"},
        {output_target::closed, small_image, "cannot write the header to the output: Bad file descriptor"},
        {output_target::dev_full, "P5\n1 0\n255\n", "cannot write the header to the output: No space left on device"},
    };
    for (const auto &c : cases) {
        cli::run_options options;
        options.output = c.target;
        const auto result = run(c.input, options);
        EXPECT_EQ(result.err, "sampflip: " + c.message + "\n");
        EXPECT_EQ(result.exit_status, 1);
    }
}

TEST(environment, output_that_fills_up_in_the_middle_of_the_image_is_a_message) {
    // The limit's signal and error are the host's, not a runner's such as wine.
    const auto command = cli::program_command();
    if (command.size() != 1) GTEST_SKIP() << "the program runs under " << command[0];
    // The header and a few rows fit under the file size limit, the rest not.
    cli::run_options options;
    // Header "P5\n500 20\n65535\n" is 16 bytes, and each row 500 x 2 = 1000 bytes. 8 blocks is a
    // few thousand bytes whichever block size the shell's ulimit uses, so the limit falls among
    // the 20 rows.
    options.file_size_blocks = 8;
    const std::string row(1000, '\x5a');
    std::string image = "P5\n500 20\n65535\n";
    for (int i = 0; i < 20; ++i) image += row;
    const auto result = run(image, options);
    EXPECT_THAT(result.err,
                testing::MatchesRegex("sampflip: cannot write row [0-9]+ of 20 to the output: File too large\n"));
    EXPECT_EQ(result.exit_status, 1);
    // What reached the output before the failure is kept, and it is shorter than the full image.
    EXPECT_LT(result.out.size(), image.size());
}

// A write that a full disk cuts short, which the C run time on Windows calls
// by other names.
TEST(environment, output_to_a_full_disk_says_so) {
    // Skipped, with the reason, wherever the tmpfs could not be mounted.
    const cli::small_file_system disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    // Leaves 64 KiB free, while the image's raster alone is 500 x 200 x 2 = 200,000 bytes.
    disk.fill(64 * 1024);
    // O_CLOEXEC keeps this descriptor out of other children; the dup2 onto descriptor 1 in run
    // gives the program a copy without the flag.
    const int output = open(disk.at("out.pgm").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(output, 0);
    cli::run_options options;
    options.output_fd = output;
    const std::string image = "P5\n500 200\n65535\n" + std::string(200'000, '\x5a');
    const auto result = run(image, options);
    // run returns only after the child has ended, so closing here cannot cut its output short.
    close(output);
    EXPECT_THAT(result.err,
                testing::MatchesRegex("sampflip: cannot write (the header|row [0-9]+ of 200) to the output: "
                                      "No space left on device\n"));
    EXPECT_EQ(result.exit_status, 1);
}

// Each argument list must leave output, status and error output as they are with no arguments.
// After "--", "--help" is an operand, and "--versions" is longer than "--version", so it is not an
// abbreviation of it.
TEST(environment, arguments_change_nothing) {
    const auto plain = run(small_image);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--", "--help"}, {"-h", "--versions"}, {"-", "in.pam", "out.pam"}, {""}}) {
        cli::run_options options;
        options.args = args;
        const auto result = run(small_image, options);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, plain.out);
    }
}

// Writing to /dev/null succeeds. Reading it gives the empty-input message, with no sign that
// standard input was taken for a terminal.
TEST(environment, a_null_device_is_not_a_terminal) {
    // Windows counts NUL as a character device, as it does a console.
    cli::run_options to_null;
    to_null.output = output_target::dev_null;
    const auto written = run(small_image, to_null);
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(written.exit_status, 0);

    cli::run_options from_null;
    from_null.input_path = "/dev/null";
    const auto read = run("", from_null);
    EXPECT_EQ(read.err, "sampflip: input is empty: there is no image to read\n");
    EXPECT_EQ(read.exit_status, 1);
}

TEST(environment, messages_name_the_program_as_invoked) {
    const auto command = cli::program_command();
    if (command.size() != 1) GTEST_SKIP() << "the program runs under " << command[0];
    // The program names itself from the last component of argv[0], so a link named flipper must
    // appear in its messages.
    const std::string link = testing::TempDir() + "flipper";
    // A link left by an earlier run would make symlink fail with EEXIST.
    std::remove(link.c_str());
    ASSERT_EQ(symlink(command[0].c_str(), link.c_str()), 0);
    // program_command reads the variable at run time, and posix_spawnp passes the link's path as
    // argv[0].
    setenv("SAMPFLIP_COMMAND", link.c_str(), 1);
    const auto result = run("");
    unsetenv("SAMPFLIP_COMMAND");
    std::remove(link.c_str());
    EXPECT_EQ(result.err, "flipper: input is empty: there is no image to read\n");
}

// An empty argv[0], or one ending in a slash, has no last component, so the built name "sampflip"
// is used. "tools/flipper" gives "flipper".
TEST(environment, messages_fall_back_on_the_name_the_program_was_built_as) {
    const auto command = cli::program_command();
    if (command.size() != 1) GTEST_SKIP() << "the program runs under " << command[0];
    struct name_case {
        const char *argv0;
        const char *name;
    };
    for (const auto &c : {name_case{"", "sampflip"}, {"/usr/local/bin/", "sampflip"}, {"tools/flipper", "flipper"}}) {
        cli::run_options options;
        options.argv0 = c.argv0;
        EXPECT_EQ(run("", options).err, std::string(c.name) + ": input is empty: there is no image to read\n")
            << "argv[0] '" << c.argv0 << "'";
        options.args = {"--version"};
        // SAMPFLIP_VERSION is a string literal, joined with the adjacent literals at compile time.
        EXPECT_EQ(run("", options).out, std::string(c.name) + " " SAMPFLIP_VERSION "\n")
            << "argv[0] '" << c.argv0 << "'";
    }
}

// --help and --version answer at once: the image waiting on standard input
// stays in its pipe, unread.
struct answer_case {
    const char *name;
    std::vector<std::string> args;
    // A matcher rather than a string, so help can be checked by its parts and version by equality.
    testing::Matcher<std::string> out;
};

std::vector<answer_case> answer_cases() {
    using testing::AllOf;
    using testing::HasSubstr;
    using testing::StartsWith;
    // The help text is matched by its start and a few fragments, so it can change elsewhere
    // without breaking the test.
    const auto help = AllOf(StartsWith("Usage: sampflip < input > output\n"), HasSubstr("PAM (P7)"),
                            HasSubstr("without comments; sampflip-fix"), HasSubstr("--version"),
                            HasSubstr("Exit status: 0"), HasSubstr("man sampflip\n"));
    const std::string version = "sampflip " SAMPFLIP_VERSION "\n";
    // Each case must print before any image is read: an argument naming a file does not stop
    // --version, and of --help and --version the first one given decides.
    return {
        {"version", {"--version"}, testing::Eq(version)},
        {"help", {"--help"}, help},
        {"version_after_other_arguments", {"photo.pam", "--version"}, testing::Eq(version)},
        {"first_of_the_two_wins", {"--help", "--version"}, help},
        // Abbreviated as getopt_long takes them, down to one letter.
        {"help_abbreviated", {"--he"}, help},
        {"version_abbreviated", {"photo.pam", "--v"}, testing::Eq(version)},
    };
}

void PrintTo(const answer_case &c, std::ostream *os) { *os << c.name; }

class answers : public testing::TestWithParam<answer_case> {};

// The pipe is filled with all 21 bytes and closed before the spawn. The child gets the read end
// through input_fd, so what it reads is gone from the pipe.
TEST_P(answers, on_standard_output_with_status_0_without_reading_the_input) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // 21 bytes fit in the pipe's buffer, so this write completes without a reader.
    ASSERT_EQ(write(ends[1], small_image.data(), small_image.size()), static_cast<ssize_t>(small_image.size()));
    close(ends[1]);
    cli::run_options options;
    options.args = GetParam().args;
    options.input_fd = ends[0];
    const auto result = run("", options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, GetParam().out);

    // The write end is closed, so this read cannot block.
    std::string left(small_image.size() + 1, '\0');
    // The buffer is one byte longer than the image, so a single read drains everything still in
    // the pipe.
    const ssize_t count = read(ends[0], left.data(), left.size());
    close(ends[0]);
    // A failed read (-1) counts as an empty remainder, which fails the comparison.
    left.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    EXPECT_EQ(left, small_image) << "the program read its standard input";
}

// Writing the help or version text to /dev/full fails with ENOSPC, and the program must report
// that with status 1 rather than 0.
TEST_P(answers, to_an_output_that_fails_are_a_failure) {
    cli::run_options options;
    options.args = GetParam().args;
    options.output = output_target::dev_full;
    const auto result = run(small_image, options);
    EXPECT_THAT(result.err, testing::MatchesRegex("sampflip: cannot write the (help|version) to the output: No space "
                                                  "left on device\n"));
    EXPECT_EQ(result.exit_status, 1);
}

INSTANTIATE_TEST_SUITE_P(help_and_version, answers, testing::ValuesIn(answer_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
