// What the samples of an image with two-byte samples say about their byte
// order: how far neighbouring samples of the same plane lie apart as stored
// and with their bytes swapped, and how many samples exceed the maxval
// either way.
#ifndef SAMPFLIP_GUESS_ORDER_EVIDENCE_H
#define SAMPFLIP_GUESS_ORDER_EVIDENCE_H

#include <cstddef>
#include <cstdint>

#include "dravel.h"

namespace sampflip::guess {

struct order_evidence {
    std::uint64_t samples = 0;
    // Pairs of neighbours compared, side by side and one above the other.
    std::uint64_t pairs = 0;
    // Pairs whose two samples differ. Swapping is one to one, so they differ
    // in both readings or in neither.
    std::uint64_t differing_pairs = 0;
    // Sums over the pairs of the absolute difference of their two samples.
    std::uint64_t distance_as_stored = 0;
    std::uint64_t distance_swapped = 0;
    std::uint64_t above_maxval_as_stored = 0;
    std::uint64_t above_maxval_swapped = 0;
    // Every sample ORed together: a byte that is 0 in it is 0 in every sample.
    std::uint32_t sample_bits = 0;
    // Samples whose two bytes are equal, which read the same in either order.
    std::uint64_t equal_byte_samples = 0;
};

// Adds the evidence of one row of `count` samples, `planes` to a tuple, laid
// one after another as pnm_allocpamrow lays them. `above` is the row before,
// of the same length, or nullptr for the first row.
void add_row(order_evidence &evidence, const sample *row, const sample *above, std::size_t count, std::uint32_t planes,
             sample maxval);

// The same for a row of a raw raster as a file holds it: `count` samples of
// two bytes each, the more significant first. Gives the evidence that add_row
// gives for the row the library decodes from these bytes.
void add_raw_row(order_evidence &evidence, const unsigned char *row, const unsigned char *above, std::size_t count,
                 std::uint32_t planes, sample maxval);

}  // namespace sampflip::guess

#endif
