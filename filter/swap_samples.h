// Byte reversal over runs of consecutive samples, the hot loop of the filter.
#ifndef SAMPFLIP_SWAP_SAMPLES_H
#define SAMPFLIP_SWAP_SAMPLES_H

#include <cstddef>

#include "dravel.h"

namespace sampflip {

// to[i] = swap_sample_bytes(from[i], 1) for every i below `count`.
void swap_one_byte_samples(const sample *from, sample *to, std::size_t count);

// to[i] = swap_sample_bytes(from[i], 2) for every i below `count`.
void swap_two_byte_samples(const sample *from, sample *to, std::size_t count);

}  // namespace sampflip

#endif
