// Some programs (Node, for one) leave a pipe or a terminal in non-blocking
// mode, and a program started after them inherits it. A read that finds no
// input or a write that finds no room then fails with EAGAIN at once; the
// program must wait and go on, and its output must be exact.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

using cli::child_process;

struct nonblocking_case {
    const char *name;
    cli::channel (*input)();
    bool input_nonblocking;
    bool output_nonblocking;
};

void PrintTo(const nonblocking_case &c, std::ostream *os) { *os << c.name; }

void set_nonblocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// 16-bit gray, 1024 x 2048: 4 MiB, more than the program and both pipes hold
// together, so that its output fills up while it still has input to read.
constexpr unsigned width = 1024;
constexpr unsigned height = 2048;

class nonblocking : public testing::TestWithParam<nonblocking_case> {
protected:
    void SetUp() override {
        const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
        input_ = header;
        expected_ = header;
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
            const char high = static_cast<char>(i >> 8 ^ i >> 16), low = static_cast<char>(i);
            input_ += {high, low};
            expected_ += {low, high};
        }
    }

    std::string input_;
    std::string expected_;
};

// The test feeds small pieces with pauses, so that the program keeps finding
// its input empty, and reads only while it cannot feed, so that the program
// keeps finding its output full.
TEST_P(nonblocking, descriptors_give_the_exact_image) {
    cli::channel in = GetParam().input();
    cli::channel out = cli::pipe_from_child();
    if (GetParam().input_nonblocking) set_nonblocking(in.child.get());
    if (GetParam().output_nonblocking) set_nonblocking(out.child.get());
    child_process filter(std::move(in), std::move(out));
    const bool terminal_input = isatty(filter.input()) != 0;
    set_nonblocking(filter.input());
    set_nonblocking(filter.output());

    constexpr std::size_t piece = 4096;
    std::size_t sent = 0;
    std::string got;
    bool ended = false;
    while (!ended && got.size() < expected_.size()) {
        bool fed = false;
        if (sent < input_.size()) {
            const ssize_t put = write(filter.input(), input_.data() + sent, std::min(piece, input_.size() - sent));
            if (put > 0) {
                sent += static_cast<std::size_t>(put);
                fed = true;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        if (fed) continue;
        pollfd ready[2] = {{filter.output(), POLLIN, 0}, {filter.input(), POLLOUT, 0}};
        const nfds_t watched = sent < input_.size() ? 2 : 1;
        ASSERT_GT(poll(ready, watched, 20000), 0) << "the program stopped after " << got.size() << " bytes";
        if ((ready[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[16384];
        const ssize_t taken = read(filter.output(), buffer, sizeof buffer);
        if (taken > 0) got.append(buffer, static_cast<std::size_t>(taken));
        ended = taken == 0 || (taken < 0 && errno != EAGAIN && errno != EINTR);
    }
    filter.close_input();
    EXPECT_EQ(filter.wait_exit(), 0) << filter.error_output();
    // A terminal on standard input is announced; nothing else is said.
    const std::string announced = terminal_input ? "sampflip: reading the image from standard input, which "
                                                   "is a terminal (usage: sampflip < input > output)\n"
                                                 : "";
    EXPECT_EQ(filter.error_output(), announced);
    ASSERT_EQ(got.size(), expected_.size());
    EXPECT_TRUE(got == expected_) << "the output differs from the flipped image";
}

INSTANTIATE_TEST_SUITE_P(standard_streams, nonblocking,
                         testing::Values(nonblocking_case{"input_pipe", cli::pipe_to_child, true, false},
                                         nonblocking_case{"output_pipe", cli::pipe_to_child, false, true},
                                         nonblocking_case{"both_pipes", cli::pipe_to_child, true, true},
                                         nonblocking_case{"terminal_and_pipe", [] { return cli::terminal_to_child(1); },
                                                          true, true}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
