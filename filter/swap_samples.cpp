#include "swap_samples.h"

#include "swap_sample_bytes.h"

// On x86-64 ELF systems each loop is compiled twice, for AVX2 and for the
// baseline, and the dynamic loader binds the one the processor can run: the
// default build stays portable and still gets the wider vectors.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define SAMPFLIP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef SAMPFLIP_VECTOR_CLONES
#define SAMPFLIP_VECTOR_CLONES
#endif

namespace sampflip {

SAMPFLIP_VECTOR_CLONES void swap_one_byte_samples(const sample *from, sample *to, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 1);
}

SAMPFLIP_VECTOR_CLONES void swap_two_byte_samples(const sample *from, sample *to, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) to[index] = swap_sample_bytes(from[index], 2);
}

}  // namespace sampflip
