#include "swap_pairs.h"

#include <cstdint>
#include <cstring>

#include "vector_clones.h"

namespace sampflip::fix {
namespace {

// A pair read and written as one 16-bit word, which the compilers turn into
// vector shifts or a byte shuffle: byte by byte, the swap cost more than the
// rest of the rewrite of a large raster.
void swap_pair(const unsigned char *from, unsigned char *into) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, from, 2);
    pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
    std::memcpy(into, &pair, 2);
}

// Over a block in the cache, memcpy runs as fast as the processor's widest
// vectors let it. The baseline's 16-byte vectors swapped at a quarter of its
// speed, hence the AVX2 clone. The pairs go a block of fixed size at a time,
// which the compilers swap with several vectors a turn: one vector a turn,
// g++'s clone still ran at two thirds of memcpy's speed. Without __restrict,
// clang swaps a block a pair at a time, lest its two ranges overlap.
SAMPFLIP_VECTOR_CLONES void swap_blocks(const unsigned char *__restrict from, std::size_t count,
                                        unsigned char *__restrict into) {
    constexpr std::size_t block = 128;
    std::size_t done = 0;
    for (; count - done >= block; done += block)
        for (std::size_t i = 0; i < block; i += 2) swap_pair(from + done + i, into + done + i);
    for (; done < count; done += 2) swap_pair(from + done, into + done);
}

// A pair is read whole before it is written, and no pair touches another,
// so one range needs no __restrict to be swapped a vector at a time.
SAMPFLIP_VECTOR_CLONES void swap_blocks_in_place(unsigned char *bytes, std::size_t count) {
    constexpr std::size_t block = 128;
    std::size_t done = 0;
    for (; count - done >= block; done += block)
        for (std::size_t i = 0; i < block; i += 2) swap_pair(bytes + done + i, bytes + done + i);
    for (; done < count; done += 2) swap_pair(bytes + done, bytes + done);
}

}  // namespace

// The clones are made of a function of this file alone: clang 14 drops the
// mark from a function that a header declared without it, and compiles that
// function for AVX2 alone, which an older processor cannot run.
void swap_pairs_into(const unsigned char *from, std::size_t count, unsigned char *into) {
    swap_blocks(from, count, into);
}

void swap_pairs_in_place(unsigned char *bytes, std::size_t count) { swap_blocks_in_place(bytes, count); }

}  // namespace sampflip::fix
