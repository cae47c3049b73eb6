// A read or write interrupted by a signal fails with EINTR where the system
// does not restart it: under a handler installed without SA_RESTART, or, with
// no handler at all, on a socket with a timeout when the process is stopped
// and continued (as job control does). The program must carry on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

using cli::child_process;

// Whether `pid` sleeps in system call `number`, from /proc; nullopt when it
// has ended or /proc cannot say.
std::optional<bool> sleeps_in(pid_t pid, long number) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat"), call(dir + "/syscall");
    std::string status, current;
    if (!std::getline(stat, status) || !(call >> current)) return std::nullopt;
    const auto name_end = status.rfind(") ");
    if (name_end == std::string::npos || status[name_end + 2] == 'Z') return std::nullopt;
    return status[name_end + 2] == 'S' && current == std::to_string(number);
}

// Stops and continues `pid` once it sleeps in system call `number`; false if
// it never does.
bool interrupt(pid_t pid, long number) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto waiting = sleeps_in(pid, number);
        if (!waiting) return false;
        if (*waiting) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop must take effect before the continue, which would discard it.
    int status = 0;
    if (kill(pid, SIGSTOP) != 0 || waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
    return kill(pid, SIGCONT) == 0;
}

// A socket end whose reads or writes (`option`) give up after ten minutes:
// with a timeout, a stop and continue interrupts them.
cli::channel timed_socket(cli::channel made, int option) {
    const timeval ten_minutes{600, 0};
    if (setsockopt(made.child.get(), SOL_SOCKET, option, &ten_minutes, sizeof ten_minutes) != 0)
        throw std::runtime_error("cannot set a socket timeout");
    return made;
}

class interrupted : public testing::Test {
protected:
    void SetUp() override {
        if (cli::program_command().size() > 1) GTEST_SKIP() << "a runner handles signals its own way";
        if (!sleeps_in(getpid(), SYS_read)) GTEST_SKIP() << "/proc does not show what a process waits in";
    }
};

TEST_F(interrupted, read_is_read_again) {
    child_process filter(timed_socket(cli::socket_to_child(1), SO_RCVTIMEO), cli::pipe_from_child());
    const std::string header = "P5\n2 3\n65535\n";
    const std::string rows[] = {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c"};
    const std::string flipped[] = {"\x02\x01\x04\x03", "\x06\x05\x08\x07", "\x0a\x09\x0c\x0b"};

    filter.send(header);
    ASSERT_EQ(filter.receive(header.size()), header);
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(interrupt(filter.pid(), SYS_read)) << "the program did not wait in a read before row " << row + 1;
        filter.send(rows[row]);
        if (filter.receive(4) != flipped[row]) {
            kill(filter.pid(), SIGKILL);
            const int status = filter.wait_exit();
            FAIL() << "row " << row + 1 << " did not come out (exit status " << status
                   << "): " << filter.error_output();
        }
    }
    EXPECT_EQ(filter.wait_exit(), 0) << filter.error_output();
    EXPECT_EQ(filter.error_output(), "");
}

// The output socket holds far less than the image, and the test reads nothing
// until the program has been interrupted twice in a write: once that write
// may return what it had written, the write after it can only fail.
TEST_F(interrupted, write_is_written_again) {
    cli::channel out = timed_socket(cli::socket_to_child(1), SO_SNDTIMEO);
    const int small = 4096;
    ASSERT_EQ(setsockopt(out.child.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // The input pipe holds the whole image, so that sending it never waits.
    std::string image = "P5\n128 128\n65535\n";
    std::string expected = image;
    for (unsigned i = 0; i < 128 * 128; ++i) {
        image += {static_cast<char>(i >> 7), static_cast<char>(i)};
        expected += {static_cast<char>(i), static_cast<char>(i >> 7)};
    }
    child_process filter(cli::pipe_to_child(), std::move(out));

    filter.send(image);
    filter.close_input();
    for (int time = 1; time <= 2; ++time)
        EXPECT_TRUE(interrupt(filter.pid(), SYS_write)) << "the program did not wait in a write, time " << time;
    const std::string got = filter.receive(expected.size());
    EXPECT_EQ(filter.wait_exit(), 0) << filter.error_output();
    EXPECT_EQ(filter.error_output(), "");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the output differs from the flipped image";
}

}  // namespace
