#include "swap_pairs.h"

#include <cstdint>
#include <cstring>

#include "vector_clones.h"

namespace sampflip::fix {

// Written a pair at a time as one 16-bit word, which the compiler turns into
// vector shifts: byte by byte, the swap cost more than the rest of the
// rewrite of a large raster. The baseline's 16-byte vectors made it a
// quarter as fast as memcpy over a block in the cache, and memcpy itself
// takes the widest vectors the processor has; the AVX2 clone keeps up.
SAMPFLIP_VECTOR_CLONES void swap_pairs_into(const unsigned char *from, std::size_t count, unsigned char *into) {
    for (std::size_t i = 0; i < count; i += 2) {
        std::uint16_t pair = 0;
        std::memcpy(&pair, from + i, 2);
        pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
        std::memcpy(into + i, &pair, 2);
    }
}

}  // namespace sampflip::fix
