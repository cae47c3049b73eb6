// The fuzz targets: the filter's whole run over one input, through two kinds
// of stream, and sampflip-fix's passes over one file. The
// libFuzzer entry points and the replay test call them.
#ifndef SAMPFLIP_FUZZ_TARGETS_H
#define SAMPFLIP_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Through memory streams, which have no descriptor: the library reads and
// writes them through stdio, as it does for any C caller's stream of that kind.
void flip_in_memory(const std::uint8_t *data, std::size_t size);

// Through descriptors: a regular file or a pipe in, a regular file out, as a
// shell hands them to the program. The first byte may choose the streams
// (stream_choice.h).
void flip_through_descriptors(const std::uint8_t *data, std::size_t size);

// sampflip-fix's plan and rewrite of one file held in memory, with verdicts
// chosen by the input's first byte (fix_target.cpp).
void fix_rewrite(const std::uint8_t *data, std::size_t size);

}  // namespace fuzz

#endif
