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

// The pairs of an image are weighed only until they tell its verdict by this
// many times the decisive ratio...
inline constexpr std::uint64_t settling_ratio = 4 * decisive_ratio;
// ...over at least this many pairs that differ: a few dozen rows of a large
// image. What a wrong byte order does to neighbours it does throughout an
// image, so the rest would have to be wholly unlike these rows, and rough in
// both readings, to bring the ratio back under the decisive one.
inline constexpr std::uint64_t settling_differing_pairs = std::uint64_t{1} << 20;

// Why the verdict is what it is.
enum class ground {
    equal_bytes,          // every sample's two bytes are equal: either order reads the same
    distances,            // one reading is the smoother by the ratio or more
    maxval,               // only one reading keeps every sample within the maxval
    too_few_pairs,        // fewer differing pairs than least_differing_pairs
    ratio_too_small,      // neither reading is the smoother by the ratio
    maxval_both_ways,     // some samples exceed the maxval in either reading
    maxval_contradicted,  // the maxval and the differences point opposite ways
};

struct judgement {
    guess::verdict verdict;
    guess::ground ground;
};

judgement judge(const order_evidence &evidence);

// Whether the pairs weighed so far tell the verdict plainly enough
// (settling_ratio, settling_differing_pairs) that no more are weighed, once
// bands of rows spread over the rest of the image agree.
bool pairs_settled(const order_evidence &evidence);

// A verdict that an image's first rows settled stands only where this many
// bands of two rows, spread evenly over the rows after them down to the last
// two, agree with it: an image converted only in part, or put together from
// parts written in both orders, is then weighed whole, and judged as whole.
inline constexpr std::uint32_t check_bands = 16;
inline constexpr std::uint32_t band_rows = 2;
// Fewer rows than this after the first rows, and every row is weighed.
inline constexpr std::uint32_t least_rows_to_check = 4 * check_bands * band_rows;

// The first row of band `band` (from 0) after the first `settled_rows` of `rows`.
std::uint32_t band_start(std::uint32_t band, std::uint32_t settled_rows, std::uint32_t rows);

// Whether a band's pairs lean the way that `lead`'s settled on, by the
// decisive ratio, or are too few that differ to lean either way.
bool band_agrees(const order_evidence &band, const order_evidence &lead);

// Whether no sample still to come could change what the samples so far say
// one by one: with a maxval of 65535 none can exceed it, and once both bytes
// of some samples are set no note on the bits applies. Samples whose two
// bytes are all equal decide nothing once the pairs have settled, which they
// cannot while every pair reads the same both ways.
bool samples_settled(const order_evidence &evidence, sample maxval);

// Whether every sample is a multiple of 256 and keeps within the maxval as
// stored, as 8-bit data widened by 256 is: flipped, such data reads as a dark
// image, which a fix run again keeps. Never of an image of zeros.
bool every_sample_a_multiple_of_256(const order_evidence &evidence);

// "flip: ..." and the like, without a line feed, for two-byte samples.
std::string describe(const order_evidence &evidence, sample maxval);

// The line for an image whose samples take one byte, which has no byte order.
std::string describe_one_byte(const stream_desc &desc);

const char *verdict_word(verdict v);

}  // namespace sampflip::guess

#endif
