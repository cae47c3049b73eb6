// Writing to an output stream; every failure is reported at once.
#ifndef DRAVEL_OUTPUT_H
#define DRAVEL_OUTPUT_H

#include <cstddef>

#include "dravel.h"

namespace dravel {

// `what` names the part of the image being written, for the message.
void write_bytes(stream_desc &desc, const void *bytes, std::size_t count, const char *what);

// Fails for a sample that the stream's encoding cannot hold: more than its
// sample bytes, or other than 0 and 1 in a PBM image.
[[noreturn]] void unwritable_sample(const stream_desc &desc, std::size_t index, sample value);

// Hands what the stream buffers to the operating system.
void flush_output(stream_desc &desc, const char *what);

}  // namespace dravel

#endif
