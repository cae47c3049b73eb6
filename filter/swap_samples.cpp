#include "swap_samples.h"

#include "swap_sample_bytes.h"
#include "vector_clones.h"

namespace sampflip {
namespace {

// The clones are made of functions of this file alone: clang 14 drops the
// mark from a function that a header declared without it, and compiles that
// function for AVX2 alone, which an older processor cannot run.
SAMPFLIP_VECTOR_CLONES void swap_bytes_in_clones(const sample *from, sample *to, std::size_t count,
                                                 std::uint32_t sample_bytes) {
    if (sample_bytes == 1) {
        for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 1);
    } else {
        for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 2);
    }
}

}  // namespace

void swap_one_byte_samples(const sample *from, sample *to, std::size_t count) {
    swap_bytes_in_clones(from, to, count, 1);
}

void swap_two_byte_samples(const sample *from, sample *to, std::size_t count) {
    swap_bytes_in_clones(from, to, count, 2);
}

}  // namespace sampflip
