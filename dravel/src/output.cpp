#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "failure.h"
#include "row_layout.h"

namespace dravel {
namespace {

[[noreturn]] void write_failed(const stream_desc &desc, output_part part) {
    const char *reason = errno != 0 ? std::strerror(errno) : "write error";
    if (part == output_part::header) fail("cannot write the header to the output: %s", reason);
    fail("cannot write row %u of %u to the output: %s", desc.next_row + 1, desc.rows, reason);
}

}  // namespace

void write_bytes(stream_desc &desc, const void *bytes, std::size_t count, output_part part) {
    errno = 0;
    if (std::fwrite(bytes, 1, count, desc.stream) != count) write_failed(desc, part);
    desc.offset += count;
}

void unwritable_sample(const stream_desc &desc, std::size_t index, sample value) {
    const char *what = is_bitmap(desc.format)   ? "a PBM pixel is 0 or 1"
                       : desc.sample_bytes == 1 ? "it does not fit in 1 byte"
                                                : "it does not fit in 2 bytes";
    fail("cannot write sample %zu of row %u, %u: %s", index + 1, desc.next_row + 1, value, what);
}

void flush_output(stream_desc &desc, output_part part) {
    errno = 0;
    if (std::fflush(desc.stream) != 0 || std::ferror(desc.stream)) write_failed(desc, part);
}

}  // namespace dravel
