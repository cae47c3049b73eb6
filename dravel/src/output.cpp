/*
 * Writes bytes through the stream's sink while keeping desc.offset in step, and reports a sample
 * that the stream's encoding cannot hold.
 */
#include "output.h"

#include "byte_sink.h"
#include "failure.h"
#include "row_layout.h"

namespace dravel {

void write_bytes(stream_desc &desc, const void *bytes, std::size_t count) {
    byte_sink::of(desc.stream).write(bytes, count);
    desc.offset += count;
}

void unwritable_sample(const stream_desc &desc, std::size_t index, sample value) {
    const char *what = is_bitmap(desc.format)   ? "a PBM pixel is 0 or 1"
                       : desc.sample_bytes == 1 ? "it does not fit in 1 byte"
                                                : "it does not fit in 2 bytes";
    // The index and row are shown counting from 1, so sample 0 of row 0 reads as sample 1 of row
    // 1.
    fail("cannot write sample %zu of row %u, %u: %s", index + 1, desc.next_row + 1, value, what);
}

}  // namespace dravel
