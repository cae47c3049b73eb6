// A read may wait for more bytes than a row holds: a terminal with VMIN
// above 1, a socket with SO_RCVLOWAT. Bytes that the system already holds are
// then no promise that a read will return, so rows that the program has must
// go out before it reads again, however many bytes are waiting.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

using cli::child_process;

struct minimum_case {
    const char *name;
    cli::channel (*input)();
};

void PrintTo(const minimum_case &c, std::ostream *os) { *os << c.name; }

// Each read waits for 10 bytes; a row holds 4 (16-bit gray, 2 wide).
constexpr int read_minimum = 10;
constexpr std::size_t row_bytes = 4;
constexpr unsigned burst_rows = 250;  // one write that a read takes whole
constexpr unsigned tail_rows = 2;     // 8 bytes: a row, yet too few for a read
constexpr unsigned groups = 100;

std::string row(unsigned index) {
    return {static_cast<char>(index), static_cast<char>(index >> 8), static_cast<char>(0x5a),
            static_cast<char>(index * 3)};
}

std::string rows(unsigned first, unsigned count, bool flipped) {
    std::string bytes;
    for (unsigned i = first; i < first + count; ++i) {
        std::string one = row(i);
        if (flipped) one = {one[1], one[0], one[3], one[2]};
        bytes += one;
    }
    return bytes;
}

class minimum_read : public testing::TestWithParam<minimum_case> {};

// Each group is a burst of rows and, while the program works through it, a
// tail of whole rows too short for a read to return: the program can have
// read the burst (and the tail before it), and all of that must come out.
// A program that counts the tail as readable holds the burst's last rows back
// and waits in a read that only the next group ends.
TEST_P(minimum_read, rows_read_come_out_while_a_short_tail_waits) {
    const unsigned height = groups * (burst_rows + tail_rows) + burst_rows;
    const std::string header = "P5\n2 " + std::to_string(height) + "\n65535\n";
    child_process filter(GetParam().input(), cli::pipe_from_child());

    filter.send(header);
    ASSERT_EQ(filter.receive(header.size()), header);
    std::string out;
    unsigned sent = 0;
    for (unsigned group = 0; group < groups; ++group) {
        filter.send(rows(sent, burst_rows, false));
        sent += burst_rows;
        // The first bytes out show the program at work on the burst: the
        // tail goes in while it may still be.
        out += filter.receive(1);
        filter.send(rows(sent, tail_rows, false));
        out += filter.receive(sent * row_bytes - out.size());
        ASSERT_EQ(out.size(), sent * row_bytes)
            << "group " << group + 1 << ": rows read were held back while " << tail_rows * row_bytes
            << " bytes waited for a read of " << read_minimum;
        sent += tail_rows;
    }
    filter.send(rows(sent, burst_rows, false));
    out += filter.receive(height * row_bytes - out.size());
    EXPECT_TRUE(out == rows(0, height, true)) << "the rows came out wrong";
    EXPECT_EQ(filter.wait_exit(), 0) << filter.error_output();
}

INSTANTIATE_TEST_SUITE_P(
    inputs, minimum_read,
    testing::Values(minimum_case{"terminal_with_vmin", [] { return cli::terminal_to_child(read_minimum); }},
                    minimum_case{"socket_with_rcvlowat", [] { return cli::socket_to_child(read_minimum); }}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace
