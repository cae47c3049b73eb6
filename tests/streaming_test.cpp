// A filter in a pipeline must pass each row on as soon as it has it: a slow
// producer upstream should see its rows come out the other end, not wait for
// the whole image.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

using child_process = cli::child_process;

TEST(streaming, each_row_comes_out_before_the_next_goes_in) {
    const std::string header = "P5\n2 3\n65535\n";
    const std::string rows[] = {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c"};
    const std::string flipped[] = {"\x02\x01\x04\x03", "\x06\x05\x08\x07", "\x0a\x09\x0c\x0b"};
    child_process filter;

    filter.send(header);
    EXPECT_EQ(filter.receive(header.size()), header) << "the header must not wait for the raster";
    for (int row = 0; row < 3; ++row) {
        filter.send(rows[row]);
        EXPECT_EQ(filter.receive(4), flipped[row]) << "row " << row + 1 << " waited for more input";
    }
    filter.close_input();
    EXPECT_EQ(filter.receive(1), "");
    EXPECT_EQ(filter.wait_exit(), 0);
}

// Rows whose successor is already waiting may be gathered and written
// together; once the input runs dry, everything gathered must come out.
TEST(streaming, rows_that_arrive_together_come_out_before_the_input_idles) {
    const std::string header = "P5\n2 4\n65535\n";
    child_process filter;

    filter.send(header);
    EXPECT_EQ(filter.receive(header.size()), header);
    filter.send(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    EXPECT_EQ(filter.receive(12), std::string("\x02\x01\x04\x03\x06\x05\x08\x07\x0a\x09\x0c\x0b", 12))
        << "rows read in one go waited for more input";
    filter.send("\x0d\x0e\x0f\x10");
    EXPECT_EQ(filter.receive(4), "\x0e\x0d\x10\x0f");
    filter.close_input();
    EXPECT_EQ(filter.receive(1), "");
    EXPECT_EQ(filter.wait_exit(), 0);
}

}  // namespace
