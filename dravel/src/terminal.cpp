#include "terminal.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
namespace {

// "a.pgm", "a.pgm and b.pgm", "a.pgm, b.pgm, c.pgm and 30 more", each name
// as a shell would take it.
std::string listed(const std::vector<std::string_view> &names) {
    constexpr std::size_t shown = 3;
    const std::size_t count = names.size() > shown + 1 ? shown : names.size();
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count && count == names.size() ? " and " : ", ";
        text += shell_word(names[i]);
    }
    if (count < names.size()) text += " and " + std::to_string(names.size() - count) + " more";
    return text;
}

}  // namespace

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
    const std::vector<std::string_view> names = given_arguments();
    if (names.empty()) {
        (void)std::fprintf(stderr, "%s: reading the image from standard input, which is a terminal (usage: %s)\n",
                           program_name(), synopsis().c_str());
    } else {
        // Someone who named files expected them read, and would otherwise
        // wait here for nothing.
        (void)std::fprintf(stderr,
                           "%s: reading the image from standard input, which is a terminal; %s %s not read, as %s "
                           "reads standard input only: %s\n",
                           program_name(), listed(names).c_str(), names.size() == 1 ? "is" : "are", program_name(),
                           run_on(names.front()).c_str());
    }
    (void)std::fflush(stderr);
}

void refuse_raw_output_to_terminal(const stream_desc &desc) {
    if (is_plain(desc.format) || !is_terminal(desc.stream)) return;
    fail("a raw %s image is not written to a terminal: redirect %s to a file or a pipe", format_name(desc.format),
         desc.stream == stdout ? "standard output" : "the output");
}

}  // namespace dravel
