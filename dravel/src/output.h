// Writing to an output stream through its sink; every failure is reported at
// once, naming the first row that did not get out.
#ifndef DRAVEL_OUTPUT_H
#define DRAVEL_OUTPUT_H

#include <cstddef>

#include "dravel.h"

namespace dravel {

void write_bytes(stream_desc &desc, const void *bytes, std::size_t count);

// Fails for a sample that the stream's encoding cannot hold: more than its
// sample bytes, or other than 0 and 1 in a PBM image.
[[noreturn]] void unwritable_sample(const stream_desc &desc, std::size_t index, sample value);

}  // namespace dravel

#endif
