#include "terminal.h"

#include <cstdint>

#include "failure.h"
#include "row_layout.h"
#include "usage.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#elif __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace dravel {

bool is_terminal(std::FILE *file) {
#ifdef _WIN32
    // _isatty is true for every character device, the NUL device included,
    // which would refuse "> NUL"; only a console has a console mode.
    const int descriptor = _fileno(file);
    if (descriptor < 0) return false;
    const std::intptr_t handle = _get_osfhandle(descriptor);
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
#elif __has_include(<unistd.h>)
    const int descriptor = fileno(file);
    return descriptor >= 0 && isatty(descriptor) != 0;
#else
    (void)file;
    return false;
#endif
}

void announce_terminal_input(std::FILE *file) {
    if (file != stdin || !is_terminal(file)) return;
    // A notice only: the image is read whether or not standard error took it.
    (void)std::fprintf(stderr, "%s: reading the image from standard input, which is a terminal (usage: %s)\n",
                       program_name(), synopsis().c_str());
    (void)std::fflush(stderr);
}

void refuse_raw_output_to_terminal(const stream_desc &desc) {
    if (is_plain(desc.format) || !is_terminal(desc.stream)) return;
    fail("a raw %s image is not written to a terminal: redirect %s to a file or a pipe", format_name(desc.format),
         desc.stream == stdout ? "standard output" : "the output");
}

}  // namespace dravel
