// image_io.h with pread, write(2) and lseek on the file's descriptor.
#include <unistd.h>

#include <cerrno>

#include "dravel.h"
#include "fix_failure.h"
#include "system/image_io.h"

namespace sampflip::fix::system {

int descriptor_of(std::FILE *file) { return fileno(file); }

bool reads_at_offset() { return true; }

std::size_t read_at(int descriptor, std::FILE * /*file*/, std::uint64_t offset, unsigned char *into, std::size_t size) {
    // A regular file reads short only at its end.
    ssize_t now = 0;
    do now = pread(descriptor, into, size, static_cast<off_t>(offset));
    while (now < 0 && errno == EINTR);
    if (now < 0) fail_with_errno("cannot read the file", errno);
    return static_cast<std::size_t>(now);
}

void write_chunk(std::FILE *out, const unsigned char *bytes, std::size_t count, bool stream_holds_bytes) {
    if (stream_holds_bytes && std::fflush(out) != 0) copy_write_failed(pm_write_error(out));
    for (std::size_t done = 0; done < count;) {
        const ssize_t now = ::write(fileno(out), bytes + done, count - done);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) copy_write_failed(now < 0 ? errno : 0);
        done += static_cast<std::size_t>(now);
    }
}

void move_copy_to(std::FILE *out, std::uint64_t offset) {
    // Not fseeko, which leaves the stream believing in an offset that the
    // chunks written past it have moved: lseek, where the next chunk, or
    // the stream's next flush, writes.
    if (lseek(fileno(out), static_cast<off_t>(offset), SEEK_SET) < 0) copy_write_failed(errno);
}

}  // namespace sampflip::fix::system
