// Marks a loop worth compiling for wider vectors than the portable baseline.
#ifndef DRAVEL_VECTOR_CLONES_H
#define DRAVEL_VECTOR_CLONES_H

// On x86-64 ELF systems a marked function is compiled twice, for AVX2 and for
// the baseline, and the dynamic loader binds the one the processor can run:
// the default build stays portable and still gets the wider vectors.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define DRAVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef DRAVEL_VECTOR_CLONES
#define DRAVEL_VECTOR_CLONES
#endif

#endif
