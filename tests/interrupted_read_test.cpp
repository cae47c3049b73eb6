// A read interrupted by a signal fails with EINTR where the system does not
// restart it: under a handler installed without SA_RESTART, or, with no
// handler at all, on a socket with a receive timeout when the process is
// stopped and continued (as job control does). The program must read again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

using cli::child_process;

// Whether `pid` sleeps in read(2), from /proc; nullopt when /proc cannot say.
std::optional<bool> sleeps_in_read(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat"), syscall_file(dir + "/syscall");
    std::string status, number;
    if (!std::getline(stat, status) || !(syscall_file >> number)) return std::nullopt;
    const auto name_end = status.rfind(") ");
    if (name_end == std::string::npos) return std::nullopt;
    return status[name_end + 2] == 'S' && number == std::to_string(SYS_read);
}

// Stops and continues `pid` once it waits in a read; false if it never does.
bool interrupt_read(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto in_read = sleeps_in_read(pid);
        if (!in_read) return false;
        if (*in_read) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The stop must take effect before the continue, which would discard it.
    int status = 0;
    if (kill(pid, SIGSTOP) != 0 || waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
    return kill(pid, SIGCONT) == 0;
}

TEST(interrupted_read, is_read_again) {
    if (cli::program_command().size() > 1) GTEST_SKIP() << "a runner handles signals its own way";
    if (!sleeps_in_read(getpid())) GTEST_SKIP() << "/proc does not show what a process waits in";
    cli::channel in = cli::socket_to_child(1);
    const timeval long_timeout{600, 0};
    ASSERT_EQ(setsockopt(in.child.get(), SOL_SOCKET, SO_RCVTIMEO, &long_timeout, sizeof long_timeout), 0);
    child_process filter(std::move(in), cli::pipe_from_child());
    const std::string header = "P5\n2 3\n65535\n";
    const std::string rows[] = {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c"};
    const std::string flipped[] = {"\x02\x01\x04\x03", "\x06\x05\x08\x07", "\x0a\x09\x0c\x0b"};

    filter.send(header);
    ASSERT_EQ(filter.receive(header.size()), header);
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(interrupt_read(filter.pid())) << "the program did not wait in a read before row " << row + 1;
        filter.send(rows[row]);
        if (filter.receive(4) != flipped[row]) {
            kill(filter.pid(), SIGKILL);
            const int status = filter.wait_exit();
            FAIL() << "row " << row + 1 << " did not come out (exit status " << status << "): " << filter.error_output();
        }
    }
    EXPECT_EQ(filter.wait_exit(), 0) << filter.error_output();
    EXPECT_EQ(filter.error_output(), "");
}

}  // namespace
