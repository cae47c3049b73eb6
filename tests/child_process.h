// Runs the sampflip program as a child process on descriptors the test
// chooses (pipes, a pseudo-terminal, a socket), so that a test can feed it
// and read it back while it runs.
#ifndef SAMPFLIP_TESTS_CHILD_PROCESS_H
#define SAMPFLIP_TESTS_CHILD_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "cli_runner.h"

namespace cli {

// A descriptor that its owner closes.
class descriptor {
public:
    descriptor() = default;
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    descriptor &operator=(descriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset();

private:
    int fd_ = -1;
};

// A connection between the test and the child: each keeps one end. Every
// descriptor made here is closed on exec, so that the child holds only its
// own end and sees the input end when the test closes its end.
struct channel {
    descriptor child;
    descriptor test;
};
channel pipe_to_child();
channel pipe_from_child();
// A pseudo-terminal in raw mode whose reads wait for `minimum` bytes (VMIN).
channel terminal_to_child(unsigned char minimum);
// A stream socket pair whose child end makes reads wait for `minimum` bytes
// (SO_RCVLOWAT).
channel socket_to_child(int minimum);

class child_process {
public:
    // The program reading `input` and writing `output`; error_output() gives
    // what it wrote to its standard error.
    child_process(channel input, channel output);
    child_process() : child_process(pipe_to_child(), pipe_from_child()) {}
    ~child_process();
    child_process(const child_process &) = delete;
    child_process &operator=(const child_process &) = delete;

    pid_t pid() const { return pid_; }
    // The test's ends.
    int input() const { return input_.get(); }
    int output() const { return output_.get(); }

    // Writes all of `bytes`, waiting for room when the input is full, unless
    // the program has stopped reading for good.
    void send(const std::string &bytes);
    void close_input() { input_.reset(); }

    // Reads until `count` bytes have come, the output ends, or nothing comes
    // for `patience_ms`: the deadline only keeps a broken build from hanging.
    std::string receive(std::size_t count, int patience_ms = 20000);

    // The exit status, or -1 when the child ended by a signal.
    int wait_exit();
    std::string error_output();

private:
    pid_t pid_ = 0;
    descriptor input_;
    descriptor output_;
    temp_file errors_;
};

}  // namespace cli

#endif
