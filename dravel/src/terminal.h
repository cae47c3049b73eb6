// Images and terminals: a person at a terminal on standard input is told
// where the image is read from, and a raw (binary) image is never poured
// into a terminal.
#ifndef DRAVEL_TERMINAL_H
#define DRAVEL_TERMINAL_H

#include <cstdio>

#include "dravel.h"

namespace dravel {

// A terminal, or on Windows a console; not a file, pipe or null device.
bool is_terminal(std::FILE *file);

// Prints one line on standard error when `file` is standard input and a
// terminal, so that the program does not wait there in silence.
void announce_terminal_input(std::FILE *file);

// Fails when `desc` describes a raw image and its stream is a terminal.
void refuse_raw_output_to_terminal(const stream_desc &desc);

}  // namespace dravel

#endif
