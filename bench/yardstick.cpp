// The yardstick of the whole-process benchmark: the least a pipe filter that
// reverses 16-bit samples can do. It copies its first HEADER_BYTES bytes,
// then reads up to 1 MiB at a time with read(2), swaps the byte pairs in
// place when SAMPLE_BYTES is 2, and writes them, with its output pipe
// enlarged to 1 MiB. It parses nothing and checks nothing: never a product.
//   yardstick HEADER_BYTES SAMPLE_BYTES < image > flipped
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

bool write_all(const unsigned char *bytes, std::size_t count) {
    for (std::size_t put = 0; put < count;) {
        const ssize_t done = write(1, bytes + put, count - put);
        if (done <= 0) return false;
        put += static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    std::size_t header = std::strtoul(argv[1], nullptr, 10);
    const bool swap = std::strtoul(argv[2], nullptr, 10) == 2;
    fcntl(1, F_SETPIPE_SZ, 1 << 20);
    static unsigned char buffer[1 << 20];
    std::size_t carried = 0;  // the first byte of a pair split between reads
    for (;;) {
        const ssize_t got = read(0, buffer + carried, sizeof buffer - carried);
        if (got <= 0) return got < 0 || !write_all(buffer, carried);
        const std::size_t end = carried + static_cast<std::size_t>(got);
        const std::size_t from = std::min(header, end);
        header -= from;
        std::size_t done = end;
        if (swap) {
            done = from + (end - from) / 2 * 2;
            for (std::size_t i = from; i < done; i += 2) std::swap(buffer[i], buffer[i + 1]);
        }
        if (!write_all(buffer, done)) return 1;
        carried = end - done;
        if (carried != 0) buffer[0] = buffer[done];
    }
}
