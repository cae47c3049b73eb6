#include "standard_buffers.h"

#if __has_include(<stdio_ext.h>) && __has_include(<unistd.h>)
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>
#define DRAVEL_CAN_ENLARGE_BUFFERS 1
#endif

namespace dravel {

#ifdef DRAVEL_CAN_ENLARGE_BUFFERS
namespace {

// Static, because the standard streams use their buffers until the process
// ends. Pages never touched cost no memory.
char input_buffer[1 << 20];
char output_buffer[1 << 18];

}  // namespace

void enlarge_standard_buffer(std::FILE *file) {
    char *buffer = file == stdin ? input_buffer : file == stdout ? output_buffer : nullptr;
    if (buffer == nullptr) return;
    // A stream gets its buffer at its first read or write; replacing it after
    // that would lose what it holds. A terminal keeps its line buffering.
    if (__fbufsize(file) != 0 || isatty(fileno(file))) return;
    std::setvbuf(file, buffer, _IOFBF, file == stdin ? sizeof input_buffer : sizeof output_buffer);
#ifdef F_SETPIPE_SZ
    // A pipe that holds several of the buffer's loads lets the reader drain
    // one while the next is being made, instead of the two taking turns. The
    // pipe stays as it was if the system refuses.
    if (file == stdout) fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
#endif
}
#else
void enlarge_standard_buffer(std::FILE *) {}
#endif

}  // namespace dravel
