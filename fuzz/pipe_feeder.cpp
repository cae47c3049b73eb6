#include "pipe_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "flip_harness.h"

namespace fuzz {
namespace {

constexpr std::size_t page = 4096;
// Writes of the chosen grain reach past every header and well into the
// raster; after them the rest goes a page a write, so that a long input
// costs few thread switches.
constexpr std::size_t grain_writes = 32;

// Writes all of `bytes`; false once the reader has closed its end.
bool write_all(int descriptor, const std::uint8_t *bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t put = ::write(descriptor, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

pipe_feeder::pipe_feeder(const std::uint8_t *bytes, std::size_t size, std::size_t grain) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) wrong("no pipe for the input");
    read_end_ = ends[0];
    write_end_ = ends[1];
    if (grain == 0) {
        const int capacity = fcntl(write_end_, F_SETPIPE_SZ, static_cast<int>(std::max(size, page)));
        if (capacity >= 0 && static_cast<std::size_t>(capacity) >= size) {
            write_all(write_end_, bytes, size);
            close(write_end_);
            return;
        }
        grain = page;
    }
    // One page, so that the pipe reports room to write only once it is empty:
    // a read then returns at most one write's bytes, however late it comes.
    if (fcntl(write_end_, F_SETPIPE_SZ, static_cast<int>(page)) < 0) wrong("a pipe that does not shrink to a page");
    thread_ = std::thread([this, bytes, size, grain] { feed(bytes, size, std::min(grain, page)); });
}

pipe_feeder::~pipe_feeder() {
    if (thread_.joinable()) thread_.join();
    if (read_end_ >= 0) close(read_end_);
}

int pipe_feeder::take_read_end() { return std::exchange(read_end_, -1); }

void pipe_feeder::drain(int read_end) {
    unsigned char sink[page];
    for (;;) {
        const ssize_t got = ::read(read_end, sink, sizeof sink);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
    if (thread_.joinable()) thread_.join();
}

void pipe_feeder::feed(const std::uint8_t *bytes, std::size_t size, std::size_t grain) {
    // A reader that stops early closes its end: the write then fails with
    // EPIPE, and the signal would end the whole process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (std::size_t writes = 0; size != 0; ++writes) {
        pollfd empty{write_end_, POLLOUT, 0};
        while (poll(&empty, 1, -1) < 0 && errno == EINTR) {
        }
        const std::size_t count = std::min(size, writes < grain_writes ? grain : page);
        if (!write_all(write_end_, bytes, count)) break;
        bytes += count;
        size -= count;
    }
    close(write_end_);
}

}  // namespace fuzz
