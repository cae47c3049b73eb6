// The one loop of the rewrite that touches every byte of a raw raster to flip.
#ifndef SAMPFLIP_FIX_SWAP_PAIRS_H
#define SAMPFLIP_FIX_SWAP_PAIRS_H

#include <cstddef>

namespace sampflip::fix {

// Writes the `count` bytes at `from` to `into` with the two bytes of each
// pair exchanged. `count` is even, and the two ranges do not overlap.
void swap_pairs_into(const unsigned char *from, std::size_t count, unsigned char *into);

// The same over the `count` bytes at `bytes`, where they lie.
void swap_pairs_in_place(unsigned char *bytes, std::size_t count);

}  // namespace sampflip::fix

#endif
