#include "swap_samples.h"

#include "swap_sample_bytes.h"
#include "vector_clones.h"

namespace sampflip {

SAMPFLIP_VECTOR_CLONES void swap_one_byte_samples(const sample *from, sample *to, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 1);
}

SAMPFLIP_VECTOR_CLONES void swap_two_byte_samples(const sample *from, sample *to, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 2);
}

}  // namespace sampflip
