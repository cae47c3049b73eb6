#include "read_ahead.h"

#include <cstddef>

#include "row_layout.h"

#if __has_include(<sys/ioctl.h>)
#include <sys/ioctl.h>
#define DRAVEL_CAN_COUNT_WAITING_BYTES 1
#endif

namespace dravel {
namespace {

// The descriptor rather than the stream: a caller may close the stream, and
// a closed or reused descriptor only makes the answer cautious or wrong, never
// undefined.
int input_descriptor = -1;
std::size_t next_row_bytes = 0;

}  // namespace

void note_row_read(const stream_desc &desc) {
    input_descriptor = -1;
    // Plain rows have no fixed length: whether one is complete is unknown.
    if (desc.next_row >= desc.rows || is_plain(desc.format)) return;
    const auto layout = layout_of(desc);
    if (!layout) return;
    input_descriptor = fileno(desc.stream);
    next_row_bytes = layout->raster_bytes;
}

#ifdef DRAVEL_CAN_COUNT_WAITING_BYTES
bool next_input_row_waiting() {
    int waiting = 0;
    // The count leaves out what the stream has buffered already, so it can
    // only understate what the next read finds.
    if (input_descriptor < 0 || ioctl(input_descriptor, FIONREAD, &waiting) != 0) return false;
    return waiting > 0 && static_cast<std::size_t>(waiting) >= next_row_bytes;
}
#else
bool next_input_row_waiting() { return false; }
#endif

}  // namespace dravel
