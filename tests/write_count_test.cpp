// An image read from a regular file never keeps the program waiting, so its
// rows must leave in large writes, however small each row is. Counted with
// strace; how long the run takes is bench/run's business.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "cli_runner.h"

namespace {

struct tall_case {
    const char *name;
    unsigned width;
    unsigned height;
};

void PrintTo(const tall_case &c, std::ostream *os) { *os << c.name; }

// Writes to descriptor 1 in an strace log, by any process.
int writes_to_standard_output(const std::string &log) {
    static const std::regex call(R"(^(\d+ +)?write\(1,)");
    std::istringstream lines(log);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, call)) ++count;
    return count;
}

class write_count : public testing::TestWithParam<tall_case> {
protected:
    void SetUp() override {
        // A runner (wine, valgrind) makes writes of its own.
        if (cli::program_command().size() > 1) GTEST_SKIP() << "the program runs under a runner";
        if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed";
    }
};

TEST_P(write_count, of_a_small_rowed_image_from_a_file_is_a_handful) {
    const auto &c = GetParam();
    std::string image = "P5\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
    const std::size_t header_bytes = image.size();
    image.resize(header_bytes + std::size_t{c.width} * c.height);
    for (std::size_t i = header_bytes; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 251);
    cli::temp_file log;
    cli::run_options options;
    options.wrapper = {"strace", "-f", "-qq", "-e", "trace=write", "-o", log.path()};

    const auto result = cli::run(image, options);  // the input is a regular file

    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(result.out == image) << "8-bit samples and a canonical header come out as they went in";
    const int writes = writes_to_standard_output(cli::read_file(log.path()));
    EXPECT_GE(writes, 1) << "no write to descriptor 1 in the strace log";
    EXPECT_LE(writes, 8) << "about 1 MB of " << c.height << " rows went out in " << writes << " writes";
}

INSTANTIATE_TEST_SUITE_P(pgm_8_bit, write_count,
                         testing::Values(tall_case{"one_million_rows_of_one_pixel", 1, 1000000},
                                         tall_case{"thousand_rows_of_a_thousand_pixels", 1000, 1000}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
