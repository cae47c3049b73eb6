// sampflip-guess on generated images, each as made and after sampflip has
// swapped its bytes, on input that it must refuse as sampflip does, and on
// files named on its command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli_runner.h"
#include "test_images.h"

namespace {

using namespace test_images;

// The built program, or the words of SAMPFLIP_GUESS_COMMAND (for a runner
// such as valgrind or wine).
std::vector<std::string> guess_command() {
    return cli::command_from_environment("SAMPFLIP_GUESS_COMMAND", SAMPFLIP_GUESS_PATH);
}

cli::run_result guess(const std::string &image, cli::run_options options = {}) {
    options.command = guess_command();
    return cli::run(image, options);
}

struct verdict_case {
    const char *name;
    std::string image;
    const char *as_made;  // the verdict on the image as made
    const char *flipped;  // and after sampflip
};

std::vector<verdict_case> verdict_cases() {
    const auto gray16 = [](std::uint32_t cols, std::uint32_t rows) { return shape{cols, rows, 1, 65535}; };
    const field gradient = [](std::uint32_t x, std::uint32_t y, std::uint32_t) { return x * 600 + y * 500; };
    const field rgb_gradient = [](std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
        return std::vector<std::uint32_t>{x * 1000, y * 1300, (x + y) * 500}.at(plane);
    };
    return {
        {"smooth_gradient", pgm(gray16(64, 48), gradient), "keep", "flip"},
        {"natural_with_grain", pgm(gray16(96, 64), natural), "keep", "flip"},
        // Every high byte 0 as made, every low byte 0 swapped: 8-bit data either
        // way, which nothing in the image tells apart.
        {"dark_below_256", pgm(gray16(64, 48), [](auto x, auto y, auto) { return 10 + 2 * x + y; }), "unsure",
         "unsure"},
        {"twelve_bit", pgm({64, 48, 1, 4095}, [](auto x, auto y, auto) { return x * 40 + y * 30; }), "keep", "flip"},
        {"pam_with_alpha",
         pam({64, 48, 4, 65535}, "RGB_ALPHA",
             [&](auto x, auto y, auto plane) { return plane == 3 ? 65535 : rgb_gradient(x, y, plane); }),
         "keep", "flip"},
        {"plain_pgm", plain("P2", gray16(32, 32), gradient), "keep", "flip"},
        {"plain_ppm", plain("P3", {24, 24, 3, 65535}, rgb_gradient), "keep", "flip"},
        {"noise", pgm(gray16(64, 48), noise), "unsure", "unsure"},
        {"constant", pgm(gray16(64, 48), [](auto, auto, auto) { return 0x1234; }), "unsure", "unsure"},
        // As convert -depth 16 widens 8-bit data: a flip changes no byte.
        {"widened_by_257", pgm(gray16(64, 48), [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 257; }),
         "keep", "keep"},
        {"too_small", pgm(gray16(4, 4), gradient), "unsure", "unsure"},
        {"eight_bit", pgm({64, 48, 1, 255}, [](auto x, auto y, auto) { return (3 * x + y) % 256; }), "keep", "keep"},
        {"pbm", "P4\n16 2\n\xa5\x0f\x5a\xf0", "keep", "keep"},
    };
}

void PrintTo(const verdict_case &c, std::ostream *os) { *os << c.name; }

// One line: the verdict, a colon, and its evidence.
void expect_verdict(const cli::run_result &result, const std::string &verdict) {
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, testing::MatchesRegex(verdict + ": [^\n]+\n"));
}

class verdicts : public testing::TestWithParam<verdict_case> {};

TEST_P(verdicts, as_made_and_after_sampflip) {
    expect_verdict(guess(GetParam().image), GetParam().as_made);
    const auto flipped = cli::run(GetParam().image);
    ASSERT_EQ(flipped.exit_status, 0) << flipped.err;
    expect_verdict(guess(flipped.out), GetParam().flipped);
}

INSTANTIATE_TEST_SUITE_P(generated, verdicts, testing::ValuesIn(verdict_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(shipped_examples, the_right_one_is_kept_and_the_wrong_one_flipped) {
    cli::run_options options;
    options.input_path = EXAMPLES_DIR "/gradient-16bit.pam";
    expect_verdict(guess("", options), "keep");
    options.input_path = EXAMPLES_DIR "/gradient-16bit-wrong-order.pam";
    expect_verdict(guess("", options), "flip");
}

struct refusal_case {
    const char *name;
    std::string input;
    std::vector<std::string> args;
    cli::output_target output;
    std::string message;  // after "sampflip-guess: "; for a write error, up to the system's reason
    bool through_pipe = false;
};

std::vector<refusal_case> refusal_cases() {
    using cli::output_target;
    return {
        {"empty", "", {}, output_target::file, "input is empty: there is no image to read"},
        // Named as "-", standard input is one file among others: its name
        // leads the message.
        {"empty_named_as_dash", "", {"-"}, output_target::file, "-: input is empty: there is no image to read"},
        // Refused before any file is read, as file(1) refuses it, rather than
        // taken for a file's name.
        {"unknown_option",
         "P5\n1 1\n65535\n\x01\x02",
         {"a.pgm", "-r", "photos"},
         output_target::file,
         "unknown option '-r'; a file of the name -r is judged as ./-r or after -- (usage: sampflip-guess [FILE]...; "
         "--help tells more)"},
        {"unknown_magic",
         "P9\n1 1\n255\nx",
         {},
         output_target::file,
         "unknown magic number 'P9' at the start of the input: not a PAM, PGM, PPM or PBM image"},
        {"truncated_raster",
         "P5\n2 2\n65535\n\x01\x02\x03",
         {},
         output_target::file,
         "input ends in row 1 of 2 after 3 of its 4 bytes (byte offset 16): the file holds 3 bytes of raster, the "
         "header declares 8"},
        // One byte a sample gives no evidence, yet every row must be read.
        {"eight_bit_raster_cut_short_through_a_pipe",
         "P5\n2 2\n255\n\x01\x02\x03",
         {},
         output_target::file,
         "input ends in row 2 of 2 after 1 of its 2 bytes (byte offset 14)",
         true},
        // Its own advice: the verdict is no image to rename over the input.
        {"input_emptied_as_the_output",
         "P5\n1 1\n65535\n\x01\x02",
         {},
         output_target::input_truncated,
         "input is empty: standard input and standard output are the same file, which the shell emptied before "
         "sampflip-guess started; write the output to another file or a pipe"},
        {"input_overwritten_as_the_output",
         "P5\n1 1\n65535\n\x01\x02",
         {},
         output_target::input_read_write,
         "standard input and standard output are the same file, which the output would overwrite; write the output "
         "to another file or a pipe"},
        {"verdict_not_written",
         "P5\n1 1\n65535\n\x01\x02",
         {},
         output_target::dev_full,
         "cannot write output: No space left on device"},
        // Written at once, a line for each file named, and so found unwritten
        // at once.
        {"verdict_on_a_file_named_not_written",
         "P5\n1 1\n65535\n\x01\x02",
         {"-"},
         output_target::dev_full,
         "cannot write output: No space left on device"},
    };
}

void PrintTo(const refusal_case &c, std::ostream *os) { *os << c.name; }

class refusals : public testing::TestWithParam<refusal_case> {};

TEST_P(refusals, give_one_line_on_standard_error_and_status_1) {
    cli::run_options options;
    options.args = GetParam().args;
    options.output = GetParam().output;
    options.input_through_pipe = GetParam().through_pipe;
    const auto result = guess(GetParam().input, options);
    EXPECT_EQ(result.err, "sampflip-guess: " + GetParam().message + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(bad_input, refusals, testing::ValuesIn(refusal_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

// A few bytes that claim a row of 500 MB end at once, from a file and through
// a pipe, inside an address space that could not hold one such row.
TEST(hostile_header, a_huge_claim_on_a_tiny_input_fails_within_little_memory) {
    const std::string claim = "P7\nWIDTH 250000000\nHEIGHT 3\nDEPTH 1\nMAXVAL 65535\nENDHDR\n\x01\x02";
    cli::run_options limited;
    limited.address_space_kib = 256 * 1024;
    const std::vector<std::string> command = guess_command();
    if (command.size() != 1) GTEST_SKIP() << "the program runs under " << command[0];
    // Sanitizer run times reserve more address space.
    if (guess("P5\n1 1\n255\nx", limited).exit_status != 0)
        GTEST_SKIP() << "the program does not run within a 256 MiB address space here";
    for (const bool through_pipe : {false, true}) {
        limited.input_through_pipe = through_pipe;
        const auto result = guess(claim, limited);
        EXPECT_THAT(result.err, testing::StartsWith("sampflip-guess: input ends in row 1 of 3 after 2 of its "
                                                    "500000000 bytes"))
            << (through_pipe ? "through a pipe" : "from a file");
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
    }
}

// A folder of its own for each test, removed with everything in it.
class scratch {
public:
    scratch() {
        const char *dir = std::getenv("TMPDIR");
        std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-guess-test-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        path_ = path;
    }
    ~scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    // The path of a file `name` in the folder, holding `bytes`.
    [[nodiscard]] std::string file(const std::string &name, const std::string &bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

private:
    std::string path_;
};

cli::run_result guess_files(const std::vector<std::string> &names, const std::string &input = "") {
    cli::run_options options;
    options.args = names;
    return guess(input, options);
}

const std::string smooth = pgm({64, 48, 1, 65535}, [](auto x, auto y, auto) { return x * 600 + y * 500; });
const std::string smooth_swapped = pgm({64, 48, 1, 65535}, [](auto x, auto y, auto) {
    const std::uint32_t value = x * 600 + y * 500;
    return ((value & 0xff) << 8) | (value >> 8);
});
const std::string eight_bit = pgm({8, 8, 1, 255}, [](auto x, auto y, auto) { return x + y; });

TEST(named_files, each_gets_one_line_in_order_with_its_name_first) {
    const scratch folder;
    const std::string flip = folder.file("wrong.pgm", smooth_swapped);
    const std::string keep = folder.file("right.pgm", smooth);
    // "-" is standard input wherever it stands; a later image of a file is
    // not judged, as of standard input.
    const std::string two = folder.file("two images.pgm", eight_bit + smooth_swapped);
    const auto result = guess_files({flip, "-", keep, two}, smooth_swapped);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, testing::MatchesRegex(flip + "\tflip: [^\n]+\n-\tflip: [^\n]+\n" + keep +
                                                  "\tkeep: [^\n]+\n" + two + "\tkeep: samples take one byte[^\n]+\n"));
}

TEST(named_files, one_that_does_not_read_whole_gets_its_line_on_standard_error) {
    const scratch folder;
    const std::string before = folder.file("before.pgm", smooth_swapped);
    const std::string cut = folder.file("cut.pgm", smooth.substr(0, 100));
    const std::string missing = folder.file("gone.pgm", "");
    std::filesystem::remove(missing);
    const std::string after = folder.file("after.pgm", smooth);
    const auto result = guess_files({before, cut, missing, after});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.out, testing::MatchesRegex(before + "\tflip: [^\n]+\n" + after + "\tkeep: [^\n]+\n"));
    EXPECT_THAT(result.err, testing::MatchesRegex("sampflip-guess: " + cut + ": input ends in row 1 of 48 [^\n]+\n" +
                                                  "sampflip-guess: " + missing + ": cannot open: [^\n]+\n"));
}

// As sampflip-fix writes names in its report: no name breaks its line or
// its field, and the report stays UTF-8 text.
TEST(named_files, names_are_escaped_as_in_the_fixers_report) {
    if (std::getenv("SAMPFLIP_GUESS_ON_WINDOWS") != nullptr) GTEST_SKIP() << "Windows names hold no such bytes";
    const scratch folder;
    const std::string tab = folder.file("a\tb.pgm", eight_bit);
    const std::string line_feed = folder.file("a\nb.pgm", eight_bit);
    const std::string latin1 = folder.file("caf\xe9.pgm", "P5\n");
    const auto result = guess_files({tab, line_feed, latin1});
    const std::string dir = tab.substr(0, tab.rfind('/') + 1);
    EXPECT_THAT(result.out,
                testing::MatchesRegex(dir + "a\\\\tb.pgm\tkeep: [^\n]+\n" + dir + "a\\\\nb.pgm\tkeep: [^\n]+\n"));
    EXPECT_THAT(result.err, testing::StartsWith("sampflip-guess: " + dir + "caf\\xE9.pgm: input ends"));
}

TEST(named_files, a_name_like_an_option_is_read_after_a_double_dash) {
    const scratch folder;
    const std::string dash = folder.file("-x.pgm", smooth);
    const std::string dir = dash.substr(0, dash.rfind('/') + 1);
    cli::run_options options;
    options.args = {"--", "-x.pgm"};
    // Relative, from the folder.
    options.command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir};
    for (const std::string &word : guess_command()) options.command.push_back(word);
    const auto result = cli::run("", options);
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, testing::MatchesRegex("-x.pgm\tkeep: [^\n]+\n"));
}

TEST(answers, help_and_version_name_this_program) {
    cli::run_options options;
    options.args = {"--help"};
    const auto help = guess("", options);
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_THAT(help.out, testing::AllOf(testing::StartsWith("Usage: sampflip-guess [FILE]...\n"),
                                         testing::HasSubstr("unsure"), testing::HasSubstr("man sampflip-guess\n")));
    EXPECT_THAT(help.out, testing::Not(testing::HasSubstr("Reverses")));
    options.args = {"--version"};
    EXPECT_EQ(guess("", options).out, "sampflip-guess " SAMPFLIP_VERSION "\n");
}

TEST(answers, messages_fall_back_on_this_programs_name) {
    if (guess_command().size() != 1) GTEST_SKIP() << "the program runs under a runner";
    cli::run_options options;
    options.argv0 = "";
    EXPECT_EQ(guess("", options).err, "sampflip-guess: input is empty: there is no image to read\n");
}

}  // namespace
