#include "output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_sink.h"
#include "failure.h"

namespace dravel {
namespace {

bool registered = false;
bool skipped = false;

void flush_standard_output() {
    if (skipped) return;
    const int error = byte_sink::flush_quietly(stdout);
    if (error == 0) return;
    char sentence[160];
    // A longer reason is cut short rather than lost.
    (void)std::snprintf(sentence, sizeof sentence, "cannot write output: %s", std::strerror(error));
    print_failure(sentence);
    // exit() is already running; only _Exit may change the status now.
    std::_Exit(1);
}

}  // namespace

void check_standard_output_at_exit() {
    if (registered) return;
    registered = std::atexit(flush_standard_output) == 0;
}

void skip_output_check() { skipped = true; }

}  // namespace dravel
