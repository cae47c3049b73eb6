// Marks a loop worth compiling for wider vectors than the portable baseline:
// the one definition of the mark for the library and both programs.
#ifndef SAMPFLIP_VECTOR_CLONES_H
#define SAMPFLIP_VECTOR_CLONES_H

// On x86-64 ELF systems a marked function is compiled twice, for AVX2 (eight
// 32-bit samples to a vector, against four in the baseline) and for the
// baseline, and the dynamic loader binds the one the processor can run: the
// default build stays portable and still gets the wider vectors.
//
// AFL++'s compilers (__AFL_COMPILER) get one plain function instead. A fuzzing
// build gains nothing from a faster clone, and Debian's AFL++ 4.04c aborts on
// an LLVM assertion when it instruments such clones at -O3.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__AFL_COMPILER) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define SAMPFLIP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef SAMPFLIP_VECTOR_CLONES
#define SAMPFLIP_VECTOR_CLONES
#endif

#endif
