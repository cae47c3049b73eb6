// Writing to an output stream; every failure is reported at once.
#ifndef DRAVEL_OUTPUT_H
#define DRAVEL_OUTPUT_H

#include <cstddef>

#include "dravel.h"

namespace dravel {

// What is being written, for messages: the header, or row `next_row`.
enum class output_part { header, row };

void write_bytes(stream_desc &desc, const void *bytes, std::size_t count, output_part part);

// Fails for a sample that the stream's encoding cannot hold: more than its
// sample bytes, or other than 0 and 1 in a PBM image.
[[noreturn]] void unwritable_sample(const stream_desc &desc, std::size_t index, sample value);

// Hands what the stream buffers to the operating system.
void flush_output(stream_desc &desc, output_part part);

}  // namespace dravel

#endif
