// What happens when an error handler breaks its contract, and the default.
#include <gtest/gtest.h>

#include <cstdio>

#include "dravel.h"

namespace {

// /dev/null ends at once, so reading the header fails; the tests expect that failure to end the
// process.
void read_empty_input() {
    std::FILE *empty = std::fopen("/dev/null", "rb");
    stream_desc desc;
    pnm_readpaminit(empty, &desc, sizeof desc);
}

TEST(failure, by_default_prints_one_line_and_exits_with_status_1) {
    EXPECT_EXIT(read_empty_input(), testing::ExitedWithCode(1),
                "^sampflip: input is empty: there is no image to read\n$");
}

// A handler that returns does not stop the failure: its line and the default's both reach standard
// error, and the status is still 1.
TEST(failure, goes_on_to_the_default_when_the_handler_returns) {
    EXPECT_EXIT(
        {
            pm_set_error_handler([](const char *sentence) { std::fprintf(stderr, "seen: %s\n", sentence); });
            read_empty_input();
        },
        testing::ExitedWithCode(1), "^seen: input is empty: there is no image to read\nsampflip: input is empty");
}

// Each call returns the handler it replaces, null when none was set; setting null takes the
// handler away.
TEST(failure, handler_can_be_replaced_and_restored) {
    const pm_error_handler first = [](const char *) {};
    EXPECT_EQ(pm_set_error_handler(first), nullptr);
    EXPECT_EQ(pm_set_error_handler(nullptr), first);
}

}  // namespace
