// The rewrite swaps every pair of a raster longer than the chunks that the
// copy is written in, those that a chunk's end splits too. The rewrite of a
// file that was cut short after it was planned fails, whether it copies the
// images where the plan found them or walks the file again to find them,
// rather than write a short copy.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "dravel.h"
#include "file_window.h"
#include "fix_failure.h"
#include "image_plan.h"
#include "rewrite.h"

namespace {

using namespace sampflip::fix;

[[noreturn]] void throw_failure(const char *sentence) { throw fix_failure(sentence); }

// The library's failures thrown, as the program has them, for one test.
struct failures_thrown {
    failures_thrown() : previous(pm_set_error_handler(throw_failure)) {}
    ~failures_thrown() { pm_set_error_handler(previous); }
    failures_thrown(const failures_thrown &) = delete;
    failures_thrown &operator=(const failures_thrown &) = delete;
    pm_error_handler previous;
};

struct closer {
    void operator()(std::FILE *file) const { (void)std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, closer>;

// A 16-bit image of `cols` x 2, its samples 0x0102, 0x0304 and so on, and
// how long its header is.
std::string raster_of(int cols) {
    std::string raster;
    for (int i = 0; i < cols * 4; ++i) raster += static_cast<char>(i % 255 + 1);
    return raster;
}
std::string image_of(int cols) { return "P5\n" + std::to_string(cols) + " 2\n65535\n" + raster_of(cols); }
std::size_t header_of(int cols) { return image_of(cols).size() - raster_of(cols).size(); }

std::string swapped(std::string raster) {
    for (std::size_t i = 0; i + 1 < raster.size(); i += 2) std::swap(raster[i], raster[i + 1]);
    return raster;
}

// Headers of an odd length put every chunk's end within a pair, whether the
// raster comes through the window or straight into the chunks.
TEST(rewrite_of_rasters_longer_than_a_chunk, swaps_each_pair_split_by_a_chunks_end) {
    const failures_thrown thrown;
    for (const std::size_t span_limit : {kept_spans, std::size_t{0}}) {
        const file_ptr file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        const std::string bytes = image_of(128) + image_of(2) + image_of(129) + "\nafter";
        ASSERT_EQ(header_of(128) % 2, 1U);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
        ASSERT_EQ(std::fflush(file.get()), 0);
        file_window window(file.get(), 16);
        const file_plan plan = plan_of(
            window, bytes.size(),
            [](const image_span &, sampflip::guess::verdict) { return sampflip::guess::verdict::flip; }, span_limit);
        const file_ptr out(std::tmpfile());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(write_fixed(window, plan, out.get()), bytes.size());
        std::string expected;
        for (const int cols : {128, 2, 129})
            expected += image_of(cols).substr(0, header_of(cols)) + swapped(raster_of(cols));
        expected += "\nafter";
        ASSERT_EQ(std::fflush(out.get()), 0);
        std::string written(bytes.size() + 1, '\0');
        ASSERT_EQ(pread(fileno(out.get()), written.data(), written.size(), 0), static_cast<ssize_t>(bytes.size()));
        written.resize(bytes.size());
        EXPECT_TRUE(written == expected) << span_limit;
    }
}

// The second image is flipped, and the file cut within its raster: a short
// raster comes through the window, a long one straight into the chunks that
// the copy is written in, each as large as the window's block.
struct cut_case {
    const char *name;
    int cols;         // of the image to flip
    std::size_t cut;  // its raster's bytes left
};

void PrintTo(const cut_case &c, std::ostream *os) { *os << c.name; }

class rewrite_of_a_file_cut_after_its_plan : public testing::TestWithParam<cut_case> {};

TEST_P(rewrite_of_a_file_cut_after_its_plan, fails_by_its_spans_and_by_its_walk) {
    const failures_thrown thrown;
    const cut_case &c = GetParam();
    for (const std::size_t span_limit : {kept_spans, std::size_t{0}}) {
        const file_ptr file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        const std::string bytes = image_of(2) + image_of(c.cols);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
        ASSERT_EQ(std::fflush(file.get()), 0);
        // Blocks smaller than the image to flip, so that the rewrite reads the
        // file again rather than what the plan left in the window.
        file_window window(file.get(), 16);
        const file_plan plan = plan_of(
            window, bytes.size(),
            [](const image_span &span, sampflip::guess::verdict) {
                return span.index == 1 ? sampflip::guess::verdict::flip : sampflip::guess::verdict::keep;
            },
            span_limit);
        ASSERT_EQ(plan.spans_kept, span_limit != 0);
        ASSERT_EQ(ftruncate(fileno(file.get()), static_cast<off_t>(image_of(2).size() + header_of(c.cols) + c.cut)), 0);
        const file_ptr out(std::tmpfile());
        ASSERT_NE(out, nullptr);
        EXPECT_THROW((void)write_fixed(window, plan, out.get()), fix_failure) << span_limit;
    }
}

INSTANTIATE_TEST_SUITE_P(within_the_raster, rewrite_of_a_file_cut_after_its_plan,
                         testing::Values(cut_case{"read_through_the_window", 2, 4},
                                         cut_case{"read_straight_into_the_chunks", 128, 300},
                                         cut_case{"within_a_pair", 128, 301}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
