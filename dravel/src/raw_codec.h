// Conversion between a row's samples and its raw raster bytes.
#ifndef DRAVEL_RAW_CODEC_H
#define DRAVEL_RAW_CODEC_H

#include <cstddef>
#include <cstdint>

#include "dravel.h"

namespace dravel {

// Samples of `sample_bytes` bytes each, the more significant byte first.
void decode_samples(const unsigned char *bytes, std::size_t count, std::uint32_t sample_bytes, sample *samples);

// Returns `count` when every sample fits in `sample_bytes` bytes and has been
// encoded, else the index of the first one that does not fit.
std::size_t encode_samples(const sample *samples, std::size_t count, std::uint32_t sample_bytes, unsigned char *bytes);

// PBM rows: one bit a pixel, leftmost in the top bit, 1 for black; samples
// are 0 for black and 1 for white.
void decode_bits(const unsigned char *bytes, std::size_t count, sample *samples);

// Returns `count` when every sample is 0 or 1 and has been encoded, else the
// index of the first one that is not.
std::size_t encode_bits(const sample *samples, std::size_t count, unsigned char *bytes);

}  // namespace dravel

#endif
