// A filter in a pipeline must pass each row on as soon as it has it: a slow
// producer upstream should see its rows come out the other end, not wait for
// the whole image.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_runner.h"

extern char **environ;

namespace {

class child_process {
public:
    child_process() {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        auto words = cli::program_command();
        std::vector<char *> argv;
        for (auto &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(to_child[0]);
        close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
        if (spawned != 0) throw std::runtime_error("cannot start the program");
    }

    ~child_process() {
        if (input_ >= 0) close(input_);
        close(output_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    void send(const std::string &bytes) {
        ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void close_input() {
        close(input_);
        input_ = -1;
    }

    // Reads until `count` bytes have come, the output ends, or a generous
    // deadline passes: the deadline only keeps a broken build from hanging.
    std::string receive(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd ready{output_, POLLIN, 0};
            if (poll(&ready, 1, 20000) <= 0) break;
            char buffer[4096];
            const ssize_t got = read(output_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (got <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    int wait_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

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
