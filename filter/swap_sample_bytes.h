// Reverses the byte order of one sample.
#ifndef SAMPFLIP_SWAP_SAMPLE_BYTES_H
#define SAMPFLIP_SWAP_SAMPLE_BYTES_H

#include <cstdint>

#include "dravel.h"

// Reverses the `count` low bytes of `value`; the bytes above them are
// dropped. Each pass moves the result up a byte, so with a count above 4 the
// first bytes fed in are shifted out at the top.
constexpr sample swap_sample_bytes(sample value, std::uint32_t count) noexcept {
    sample result = 0;
    for (std::uint32_t pass = 0; pass < count; ++pass) {
        result = (result << 8) | (value & 0xFFu);
        value >>= 8;
    }
    return result;
}

#endif
