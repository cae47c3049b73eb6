/*
 * Starts the program under test with its standard input and output on descriptors the test picks
 * and its standard error in a temporary file, then lets the test write to it, read from it and
 * collect its exit status and error text. Each channel factory returns a pair of close-on-exec
 * descriptors. The constructor copies the child ends onto 0 and 1 through spawn file actions and
 * keeps only the test ends. The child ends close when the by-value channels go out of scope.
 * Calling wait_exit before destruction spares the child; otherwise the destructor kills and reaps
 * it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char **environ;

namespace cli {

void descriptor::reset() {
    // A negative value means no descriptor, so a moved-from or default descriptor closes nothing
    // and a second reset is harmless.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

namespace {

std::pair<descriptor, descriptor> make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    return {descriptor(ends[0]), descriptor(ends[1])};
}

}  // namespace

channel pipe_to_child() {
    auto [read_end, write_end] = make_pipe();
    return {std::move(read_end), std::move(write_end)};
}

channel pipe_from_child() {
    auto [read_end, write_end] = make_pipe();
    // A channel lists the child's end first, so here the child gets the write end and the test the
    // read end, the reverse of pipe_to_child.
    return {std::move(write_end), std::move(read_end)};
}

channel terminal_to_child(unsigned char minimum) {
    descriptor master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    descriptor slave(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (slave.get() < 0 || tcgetattr(slave.get(), &mode) != 0) throw std::runtime_error("cannot open the terminal");
    // Raw mode keeps the line discipline from echoing, editing or translating any byte on its way
    // to the child.
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = minimum;
    // With VTIME at 0, a read waits for VMIN bytes with no timer.
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(slave.get(), TCSANOW, &mode) != 0) throw std::runtime_error("cannot set the terminal's mode");
    return {std::move(slave), std::move(master)};
}

channel socket_to_child(int minimum) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    channel made{descriptor(ends[0]), descriptor(ends[1])};
    // SO_RCVLOWAT takes an int, which is why `minimum` is one here and not a byte as for the
    // terminal.
    if (setsockopt(made.child.get(), SOL_SOCKET, SO_RCVLOWAT, &minimum, sizeof minimum) != 0)
        throw std::runtime_error("SO_RCVLOWAT");
    return made;
}

child_process::child_process(channel input, channel output) {
    // A test that writes to a child which has already failed must see the
    // error, not die of SIGPIPE; the child gets the default action back.
    signal(SIGPIPE, SIG_IGN);
    descriptor errors(open(errors_.path().c_str(), O_WRONLY | O_CLOEXEC));
    if (errors.get() < 0) throw std::runtime_error("cannot open " + errors_.path());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copy, so the child keeps only these.
    posix_spawn_file_actions_adddup2(&actions, input.child.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, output.child.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errors.get(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    auto words = program_command();
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The entries of argv point into `words`, which must outlive this call; posix_spawnp returns
    // an error number rather than setting errno.
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    // The test ends are taken only after a successful start, so a throw above closes every
    // descriptor with the channels.
    input_ = std::move(input.test);
    output_ = std::move(output.test);
}

child_process::~child_process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void child_process::send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(input_.get(), bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd room{input_.get(), POLLOUT, 0};
            // The write is retried after at most a second whether or not room has come.
            poll(&room, 1, 1000);
        } else if (put < 0 && errno == EPIPE) {
            return;  // the program has ended: its output and exit status tell why
        } else {
            throw std::runtime_error("cannot write to the program");
        }
    }
}

std::string child_process::receive(std::size_t count, int patience_ms) {
    std::string bytes;
    while (bytes.size() < count) {
        pollfd ready{output_.get(), POLLIN, 0};
        if (poll(&ready, 1, patience_ms) <= 0) break;
        char buffer[65536];
        // Asking for no more than is still wanted leaves any later bytes unread for the next call.
        const ssize_t got = read(output_.get(), buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

int child_process::wait_exit() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A zero pid keeps the destructor from killing a process that has already been reaped.
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string child_process::error_output() { return read_file(errors_.path()); }

}  // namespace cli
