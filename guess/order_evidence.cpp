#include "order_evidence.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vector_clones.h"

namespace sampflip::guess {
namespace {

// Within one block the sums fit in 32 bits (65535 times the block), which
// lets the compiler add them in 32-bit lanes, twice as many to a vector as
// 64-bit ones.
constexpr std::size_t block = 65536;

inline std::uint32_t swapped(std::uint32_t value) { return ((value & 0xffu) << 8) | ((value >> 8) & 0xffu); }

// The two readings of sample i, as stored and with its bytes swapped, from a
// row of decoded samples...
struct decoded_samples {
    const sample *at;
    [[nodiscard]] std::uint32_t stored(std::size_t i) const { return at[i] & 0xffffu; }
    [[nodiscard]] std::uint32_t with_swap(std::size_t i) const { return swapped(at[i]); }
};

// ...and from the bytes of a raw raster. A 16-bit load is what the compiler
// turns into whole vectors, and the reading it gives in memory order is the
// swapped one on a little-endian processor.
struct raw_pairs {
    const unsigned char *at;
    [[nodiscard]] std::uint32_t loaded(std::size_t i) const {
        std::uint16_t value = 0;
        std::memcpy(&value, at + 2 * i, 2);
        return value;
    }
    [[nodiscard]] std::uint32_t stored(std::size_t i) const {
        if constexpr (std::endian::native == std::endian::little) return swapped(loaded(i));
        return loaded(i);
    }
    [[nodiscard]] std::uint32_t with_swap(std::size_t i) const {
        if constexpr (std::endian::native == std::endian::little) return loaded(i);
        return swapped(loaded(i));
    }
};

// Two-byte samples differ by less than 2^16 either way, so the difference
// fits a signed int, whose absolute value vectorises without the unsigned
// comparison that the instruction set lacks.
inline std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    const std::int32_t d = static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b);
    return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

// Compares sample i of `row` with sample i of `other`, for i below `count`.
// Inlined into each clone below, so that each is compiled for its target.
template <class Row>
[[gnu::always_inline]] inline void pairs(order_evidence &evidence, Row row, Row other, std::size_t count) {
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t as_stored = 0;
        std::uint32_t with_swap = 0;
        std::uint32_t differing = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t a = row.stored(i);
            const std::uint32_t b = other.stored(i);
            as_stored += distance(a, b);
            with_swap += distance(row.with_swap(i), other.with_swap(i));
            differing += a != b ? 1u : 0u;
        }
        evidence.distance_as_stored += as_stored;
        evidence.distance_swapped += with_swap;
        evidence.differing_pairs += differing;
    }
    evidence.pairs += count;
}

// What each sample says alone: the bits set in any, the samples whose two
// bytes are equal, and those above the maxval either way.
template <class Row>
[[gnu::always_inline]] inline void samples(order_evidence &evidence, Row row, std::size_t count, sample maxval) {
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t bits = 0;
        std::uint32_t equal = 0;
        std::uint32_t as_stored = 0;
        std::uint32_t with_swap = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t value = row.stored(i);
            const std::uint32_t other = row.with_swap(i);
            bits |= value;
            equal += value == other ? 1u : 0u;
            as_stored += value > maxval ? 1u : 0u;
            with_swap += other > maxval ? 1u : 0u;
        }
        evidence.sample_bits |= bits;
        evidence.equal_byte_samples += equal;
        evidence.above_maxval_as_stored += as_stored;
        evidence.above_maxval_swapped += with_swap;
    }
    evidence.samples += count;
}

// `next` is `row` from its second tuple on: a tuple's neighbour on the left
// starts `planes` samples earlier.
template <class Row>
[[gnu::always_inline]] inline void whole_row(order_evidence &evidence, Row row, Row next, const Row *above,
                                             std::size_t count, std::uint32_t planes, sample maxval) {
    samples(evidence, row, count, maxval);
    if (count > planes) pairs(evidence, next, row, count - planes);
    if (above != nullptr) pairs(evidence, row, *above, count);
}

}  // namespace

SAMPFLIP_VECTOR_CLONES void add_row(order_evidence &evidence, const sample *row, const sample *above, std::size_t count,
                                    std::uint32_t planes, sample maxval) {
    const decoded_samples up{above};
    whole_row(evidence, decoded_samples{row}, decoded_samples{row + planes}, above != nullptr ? &up : nullptr, count,
              planes, maxval);
}

SAMPFLIP_VECTOR_CLONES void add_raw_row(order_evidence &evidence, const unsigned char *row, const unsigned char *above,
                                        std::size_t count, std::uint32_t planes, sample maxval) {
    const raw_pairs up{above};
    whole_row(evidence, raw_pairs{row}, raw_pairs{row + 2 * std::size_t{planes}}, above != nullptr ? &up : nullptr,
              count, planes, maxval);
}

}  // namespace sampflip::guess
