// How the library ends an operation that cannot succeed.
#ifndef DRAVEL_FAILURE_H
#define DRAVEL_FAILURE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "dravel.h"

// MinGW's C++ library formats with its own printf, which knows %zu and %llu,
// while the compiler checks plain `printf` formats against Microsoft's older one.
#ifdef __MINGW_PRINTF_FORMAT
#define DRAVEL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define DRAVEL_PRINTF_FORMAT printf
#endif

namespace dravel {

// Formats one sentence and hands it to the error handler; never returns.
[[noreturn]] void fail(const char *format, ...) __attribute__((format(DRAVEL_PRINTF_FORMAT, 1, 2)));

// Prints "<program>: <sentence>" on standard error. Safe to call at exit.
void print_failure(const char *sentence);

void set_program_name(const char *argv0);

// The name messages begin with: argv[0]'s last component, or the name the
// program was built as.
const char *program_name();

// Input text made safe to print inside a message: non-printable bytes are
// escaped and long text is cut short.
std::string quoted(std::string_view untrusted);

// A figure and its noun, singular for 1: "1 row", "23 rows".
std::string counted(std::uint64_t count, const char *noun);

// A name for the format, as used in messages ("PAM", "plain PGM", ...).
const char *format_name(stream_format format);

}  // namespace dravel

#endif
