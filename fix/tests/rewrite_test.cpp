// The rewrite of a file that was cut short after it was planned fails,
// whether it copies the images where the plan found them or walks the file
// again to find them, rather than write a short copy.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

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

// A 16-bit 2 x 2 image, its samples 0x0102, 0x0304 and so on.
const std::string image = std::string("P5\n2 2\n65535\n") + "\x01\x02\x03\x04\x05\x06\x07\x08";
constexpr std::size_t header_bytes = 13;

TEST(rewrite_of_a_file_cut_after_its_plan, fails_by_its_spans_and_by_its_walk) {
    const failures_thrown thrown;
    for (const std::size_t span_limit : {kept_spans, std::size_t{0}}) {
        const file_ptr file(std::tmpfile());
        ASSERT_NE(file, nullptr);
        const std::string bytes = image + image;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
        ASSERT_EQ(std::fflush(file.get()), 0);
        // Blocks smaller than an image, so that the rewrite reads the file
        // again rather than what the plan left in the window.
        file_window window(file.get(), 8);
        const file_plan plan = plan_of(
            window, bytes.size(),
            [](std::uint64_t index, sampflip::guess::verdict) {
                return index == 1 ? sampflip::guess::verdict::flip : sampflip::guess::verdict::keep;
            },
            span_limit);
        ASSERT_EQ(plan.spans_kept, span_limit != 0);
        // Within the raster of the image to flip.
        ASSERT_EQ(ftruncate(fileno(file.get()), static_cast<off_t>(image.size() + header_bytes + 4)), 0);
        const file_ptr out(std::tmpfile());
        ASSERT_NE(out, nullptr);
        EXPECT_THROW((void)write_fixed(window, plan, out.get()), fix_failure) << span_limit;
    }
}

}  // namespace
