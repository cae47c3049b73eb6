#include "order_evidence.h"

#include <algorithm>

#include "vector_clones.h"

namespace sampflip::guess {
namespace {

// Within one block the sums fit in 32 bits (65535 times the block), which
// lets the compiler add them in 32-bit lanes, twice as many to a vector as
// 64-bit ones.
constexpr std::size_t block = 65536;

inline std::uint32_t swapped(std::uint32_t value) { return ((value & 0xffu) << 8) | ((value >> 8) & 0xffu); }

// Two-byte samples differ by less than 2^16 either way, so the difference
// fits a signed int, whose absolute value vectorises without the unsigned
// comparison that the instruction set lacks.
inline std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    const std::int32_t d = static_cast<std::int32_t>(a & 0xffffu) - static_cast<std::int32_t>(b & 0xffffu);
    return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

// Compares sample i of `row` with sample i of `other`, for i below `count`.
SAMPFLIP_VECTOR_CLONES void add_pairs(order_evidence &evidence, const sample *row, const sample *other,
                                      std::size_t count) {
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t as_stored = 0;
        std::uint32_t with_swap = 0;
        std::uint32_t differing = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t a = row[i];
            const std::uint32_t b = other[i];
            as_stored += distance(a, b);
            with_swap += distance(swapped(a), swapped(b));
            differing += a != b ? 1u : 0u;
        }
        evidence.distance_as_stored += as_stored;
        evidence.distance_swapped += with_swap;
        evidence.differing_pairs += differing;
    }
    evidence.pairs += count;
}

SAMPFLIP_VECTOR_CLONES void add_maxval_excess(order_evidence &evidence, const sample *row, std::size_t count,
                                              sample maxval) {
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t as_stored = 0;
        std::uint32_t with_swap = 0;
        for (std::size_t i = start; i < end; ++i) {
            as_stored += row[i] > maxval ? 1u : 0u;
            with_swap += swapped(row[i]) > maxval ? 1u : 0u;
        }
        evidence.above_maxval_as_stored += as_stored;
        evidence.above_maxval_swapped += with_swap;
    }
}

// One pass for both: the bits set in any sample, and the samples whose two
// bytes are equal.
SAMPFLIP_VECTOR_CLONES void add_bits(order_evidence &evidence, const sample *row, std::size_t count) {
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t bits = 0;
        std::uint32_t equal = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t value = row[i];
            bits |= value;
            equal += ((value ^ (value >> 8)) & 0xffu) == 0 ? 1u : 0u;
        }
        evidence.sample_bits |= bits;
        evidence.equal_byte_samples += equal;
    }
}

}  // namespace

void add_row(order_evidence &evidence, const sample *row, const sample *above, std::size_t count, std::uint32_t planes,
             sample maxval) {
    add_samples(evidence, row, count, maxval);
    // A tuple's neighbour on the left starts `planes` samples earlier.
    if (count > planes) add_pairs(evidence, row + planes, row, count - planes);
    if (above != nullptr) add_pairs(evidence, row, above, count);
}

void add_samples(order_evidence &evidence, const sample *row, std::size_t count, sample maxval) {
    evidence.samples += count;
    add_bits(evidence, row, count);
    // Two bytes never hold more than 65535.
    if (maxval < 65535) add_maxval_excess(evidence, row, count, maxval);
}

}  // namespace sampflip::guess
