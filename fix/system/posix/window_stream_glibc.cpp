// open_window_stream with glibc's fopencookie: a stream whose reads come from
// the window and whose seeks move a number, with no system call.
#include <cerrno>
#include <cstdio>

#include "file_window.h"
#include "fix_failure.h"
#include "system/image_io.h"

namespace sampflip::fix::system {
namespace {

// Small: every image of a file is read after a seek, which drops what the
// buffer holds, and a file of many small images would otherwise copy the
// whole buffer for each. The library's large reads pass it by.
constexpr std::size_t stream_buffer_size = std::size_t{1} << 12;

ssize_t read_stream(void *cookie, char *into, std::size_t size) {
    try {
        return static_cast<ssize_t>(static_cast<file_window *>(cookie)->read_for_stream(into, size));
    } catch (const fix_failure &) {
        return -1;  // errno says why; the library reports it
    }
}

int seek_stream(void *cookie, off64_t *offset, int whence) {
    auto *window = static_cast<file_window *>(cookie);
    off64_t to = *offset;
    if (whence == SEEK_CUR)
        to += static_cast<off64_t>(window->stream_position);
    else if (whence != SEEK_SET)
        to = -1;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    window->stream_position = static_cast<std::uint64_t>(to);
    *offset = to;
    return 0;
}

}  // namespace

std::FILE *open_window_stream(file_window &window, std::unique_ptr<char[]> &buffer) {
    std::FILE *stream = fopencookie(&window, "rb", cookie_io_functions_t{read_stream, nullptr, seek_stream, nullptr});
    if (stream == nullptr) fail_with_errno("cannot read the file", errno);
    // Such a stream hands out what its buffer holds and refills it whole,
    // so a buffer far smaller than a row (or none) costs a call a byte.
    buffer.reset(new char[stream_buffer_size]);
    (void)std::setvbuf(stream, buffer.get(), _IOFBF, stream_buffer_size);
    return stream;
}

}  // namespace sampflip::fix::system
