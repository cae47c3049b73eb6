#include "read_ahead.h"

#include <algorithm>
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
// Bytes known to be readable without waiting: the last count the system gave,
// less the rows read since. Only this process reads its input, so what the
// system reported stays readable until the rows consume it.
std::size_t known_waiting = 0;

}  // namespace

void note_row_read(const stream_desc &desc, std::size_t row_bytes) {
    const int descriptor = desc.stream != nullptr ? fileno(desc.stream) : -1;
    if (descriptor != input_descriptor) known_waiting = 0;
    known_waiting -= std::min(known_waiting, next_row_bytes);
    input_descriptor = -1;
    // Plain rows have no fixed length: whether one is complete is unknown.
    if (desc.next_row >= desc.rows || is_plain(desc.format)) return;
    input_descriptor = descriptor;
    next_row_bytes = row_bytes;
}

#ifdef DRAVEL_CAN_COUNT_WAITING_BYTES
bool next_input_row_waiting() {
    if (input_descriptor >= 0 && known_waiting >= next_row_bytes) return true;
    int waiting = 0;
    // The count leaves out what the stream has buffered already, so it can
    // only understate what the next read finds.
    if (input_descriptor < 0 || ioctl(input_descriptor, FIONREAD, &waiting) != 0) return false;
    known_waiting = waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
    return known_waiting >= next_row_bytes && known_waiting > 0;
}
#else
bool next_input_row_waiting() { return false; }
#endif

}  // namespace dravel
