// Turns the evidence about an image's byte order into a verdict and the one
// line that gives it with its figures.
#ifndef SAMPFLIP_GUESS_VERDICT_H
#define SAMPFLIP_GUESS_VERDICT_H

#include <cstdint>
#include <string>

#include "order_evidence.h"

namespace sampflip::guess {

enum class verdict { flip, keep, unsure };

// A verdict from the differences needs one reading's neighbours to lie this
// many times further apart on average than the other's...
inline constexpr std::uint64_t decisive_ratio = 4;
// ...over at least this many pairs of neighbours that differ.
inline constexpr std::uint64_t least_differing_pairs = 1000;

// Why the verdict is what it is.
enum class ground {
    equal_bytes,          // every sample's two bytes are equal: either order reads the same
    distances,            // one reading is the smoother by the ratio or more
    maxval,               // only one reading keeps every sample within the maxval
    too_few_pairs,        // fewer differing pairs than least_differing_pairs
    ratio_too_small,      // neither reading is the smoother by the ratio
    maxval_both_ways,     // some samples exceed the maxval in either reading
    maxval_contradicted,  // the maxval and the differences point opposite ways
    low_bytes_zero,       // every sample's low byte is 0: 8-bit data widened by 256, or swapped
    high_bytes_zero,      // every sample's high byte is 0: 8-bit data, or widened by 256 and swapped
};

struct judgement {
    guess::verdict verdict;
    guess::ground ground;
};

judgement judge(const order_evidence &evidence);

// "flip: ..." and the like, without a line feed, for two-byte samples.
std::string describe(const order_evidence &evidence, sample maxval);

// The line for an image whose samples take one byte, which has no byte order.
std::string describe_one_byte(const stream_desc &desc);

const char *verdict_word(verdict v);

}  // namespace sampflip::guess

#endif
