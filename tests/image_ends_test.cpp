// The ends of an image: a header that can only fail is refused before any
// output, a raw image leaves the input right after its last byte and a plain
// image takes its own line end and comments, so that the next image on the
// input can be read, a truncated plain raster is reported without guessing
// its row, and an output that is the input's own file is refused before it
// writes over the image, unless it appends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli_runner.h"

namespace {

using cli::run;

enum class feed {
    file,
    pipe,
    // Two runs, one after the other, on one open file: `{ p > a; p > b; } < f`.
    two_runs_on_one_file,
    // `p < f > f`, `p < f 1<>f` and `p < f >> f`; the output is the file's
    // bytes afterwards.
    same_file_truncated,
    same_file_read_write,
    same_file_appended,
};

struct end_case {
    const char *name;
    feed how;
    std::string input;
    int exit_status;
    std::string out;
    std::string err;
};

const std::string next_image = "P5\n1 1\n255\nx";

std::string plain_rows_cut_in_row_2() {
    std::string image = "P2\n100 23\n65535\n";
    for (int row = 0; row < 23; ++row)
        for (int col = 0; col < 100; ++col) image += col == 99 ? "12345\n" : "12345 ";
    return image.substr(0, image.find("P2") + 16 + 600 + 300);
}

std::vector<end_case> end_cases() {
    const std::string no_rows_too_wide = "P5\n80660 0\n255\n";
    const std::string refused =
        "sampflip: PGM header: the image has no rows, and its row of 80660 x 1 samples (1048580 bytes) can never be "
        "laid out: rows over 1 MiB are laid out only once the input holds one\n";
    return {
        {"no_rows_and_a_row_over_the_limit_from_a_file", feed::file, no_rows_too_wide, 1, "", refused},
        {"no_rows_and_a_row_over_the_limit_from_a_pipe", feed::pipe, no_rows_too_wide, 1, "", refused},
        {"no_rows_and_a_row_at_the_limit", feed::pipe, "P5\n80659 0\n255\n", 0, "P5\n80659 0\n255\n", ""},
        // A raw raster ends at its last byte, whatever the input's buffers
        // read ahead; a larger one is read in more than one load.
        {"next_image_after_raw_pgm", feed::two_runs_on_one_file, "P5\n2 1\n65535\n\x01\x02\x03\x04" + next_image, 0,
         next_image, ""},
        {"next_image_after_a_larger_raw_ppm", feed::two_runs_on_one_file,
         "P6\n32 32\n65535\n" + std::string(32 * 32 * 6, 'z') + next_image, 0, next_image, ""},
        {"next_image_after_plain_pbm", feed::two_runs_on_one_file, "P1\n2 1\n1 0\n" + next_image, 0, next_image, ""},
        {"next_image_after_plain_pbm_crlf", feed::two_runs_on_one_file, "P1\r\n2 1\r\n10\r\n" + next_image, 0,
         next_image, ""},
        {"next_image_after_plain_pgm", feed::two_runs_on_one_file, "P2\n2 1\n255\n1 2\n" + next_image, 0, next_image,
         ""},
        {"next_image_after_plain_pgm_crlf", feed::two_runs_on_one_file, "P2\r\n2 1\r\n255\r\n1 2\r\n" + next_image, 0,
         next_image, ""},
        {"next_image_after_plain_ppm", feed::two_runs_on_one_file, "P3\n1 1\n65535\n1 2 3\n" + next_image, 0,
         next_image, ""},
        {"next_image_after_plain_ppm_crlf", feed::two_runs_on_one_file,
         "P3\r\n1 1\r\n65535\r\n1 2 3\r\n\r\n" + next_image, 0, next_image, ""},
        // Comments count as white space, there too.
        {"next_image_after_a_comment_after_plain_pgm", feed::two_runs_on_one_file,
         "P2 2 1 65535 1 258 # c\n" + next_image, 0, next_image, ""},
        {"next_image_after_comments_ending_the_last_sample_cr", feed::two_runs_on_one_file,
         "P3 1 1 255 1 2 3# c\r# d\r" + next_image, 0, next_image, ""},
        {"next_image_after_plain_pgm_with_no_rows_crlf", feed::two_runs_on_one_file,
         "P2\r\n2 0\r\n255\r\n" + next_image, 0, next_image, ""},
        {"plain_raster_cut_inside_row_2_from_a_file", feed::file, plain_rows_cut_in_row_2(), 1, "",
         "sampflip: input ends inside the raster (byte offset 916): the file holds 900 bytes of raster, and the "
         "header's 23 rows of 100 samples take at least 4599\n"},
        {"input_emptied_as_the_output", feed::same_file_truncated, "P5\n1 1\n65535\n\x01\x02", 1, "",
         "sampflip: input is empty: standard input and standard output are the same file, which the shell emptied "
         "before sampflip started; write the output to another file, then rename that over this one\n"},
        // `1<>` keeps the file and writes from its start: past the first read
        // of a large image, the output lands on input yet to be read.
        {"input_overwritten_as_the_output", feed::same_file_read_write, "P2 2 1 65535 1 2\n", 1, "P2 2 1 65535 1 2\n",
         "sampflip: standard input and standard output are the same file, which the output would overwrite; write "
         "the output to another file, then rename that over this one\n"},
        {"input_appended_to_as_the_output", feed::same_file_appended, "P5\n1 1\n65535\n\x01\x02", 0,
         "P5\n1 1\n65535\n\x01\x02P5\n1 1\n65535\n\x02\x01", ""},
    };
}

void PrintTo(const end_case &c, std::ostream *os) { *os << c.name; }

class image_end : public testing::TestWithParam<end_case> {};

TEST_P(image_end, is_handled_as_a_user_expects) {
    const end_case &c = GetParam();
    cli::run_result result;
    std::string out;
    cli::temp_file file;
    {
        std::FILE *write = std::fopen(file.path().c_str(), "wb");
        ASSERT_NE(write, nullptr);
        std::fwrite(c.input.data(), 1, c.input.size(), write);
        std::fclose(write);
    }
    cli::run_options options;
    switch (c.how) {
        case feed::file:
        case feed::pipe:
            options.input_through_pipe = c.how == feed::pipe;
            result = run(c.input, options);
            out = result.out;
            break;
        case feed::two_runs_on_one_file: {
            options.input_fd = open(file.path().c_str(), O_RDONLY);
            ASSERT_GE(options.input_fd, 0);
            const auto first = run("", options);
            EXPECT_EQ(first.exit_status, 0) << first.err;
            result = run("", options);
            close(options.input_fd);
            out = result.out;
            break;
        }
        case feed::same_file_truncated:
        case feed::same_file_read_write:
        case feed::same_file_appended: {
            options.input_fd = open(file.path().c_str(), O_RDONLY);
            int flags = O_WRONLY | O_APPEND;
            if (c.how == feed::same_file_truncated) flags = O_WRONLY | O_TRUNC;
            if (c.how == feed::same_file_read_write) flags = O_RDWR;
            options.output_fd = open(file.path().c_str(), flags);
            ASSERT_GE(options.input_fd, 0);
            ASSERT_GE(options.output_fd, 0);
            result = run("", options);
            close(options.input_fd);
            close(options.output_fd);
            out = cli::read_file(file.path());
            break;
        }
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(cases, image_end, testing::ValuesIn(end_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
