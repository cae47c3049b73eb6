#include "order_evidence.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vector_clones.h"

namespace sampflip::guess {
namespace {

// Within one block the sums fit in 32 bits (65535 times twice the block),
// which lets the compiler add them in 32-bit lanes, twice as many to a
// vector as 64-bit ones.
constexpr std::size_t block = 32768;

inline std::uint16_t swapped(std::uint16_t value) { return static_cast<std::uint16_t>(value << 8 | value >> 8); }

// The two readings of sample i, as stored and with its bytes swapped, from a
// row of decoded samples, worked in their own 32-bit lanes (narrowing them
// to 16 bits would cost more than it gains)...
struct decoded_samples {
    using value = std::uint32_t;
    const sample *at;
    [[nodiscard]] value stored(std::size_t i) const { return at[i] & 0xffffu; }
    [[nodiscard]] value with_swap(std::size_t i) const { return (at[i] & 0xffu) << 8 | (at[i] >> 8 & 0xffu); }
};

// ...and from the bytes of a raw raster. A 16-bit load is what the compiler
// turns into whole vectors, and the reading it gives in memory order is the
// swapped one on a little-endian processor.
struct raw_pairs {
    using value = std::uint16_t;
    const unsigned char *at;
    [[nodiscard]] std::uint16_t loaded(std::size_t i) const {
        std::uint16_t pair = 0;
        std::memcpy(&pair, at + 2 * i, 2);
        return pair;
    }
    [[nodiscard]] std::uint16_t stored(std::size_t i) const {
        if constexpr (std::endian::native == std::endian::little) return swapped(loaded(i));
        return loaded(i);
    }
    [[nodiscard]] std::uint16_t with_swap(std::size_t i) const {
        if constexpr (std::endian::native == std::endian::little) return loaded(i);
        return swapped(loaded(i));
    }
};

// In 16-bit lanes, sixteen samples to an AVX2 vector: the larger less the
// smaller, which the instruction set has for unsigned 16-bit values.
inline std::uint16_t distance(std::uint16_t a, std::uint16_t b) {
    const std::uint16_t larger = a > b ? a : b;
    const std::uint16_t smaller = a > b ? b : a;
    return static_cast<std::uint16_t>(larger - smaller);
}
// In 32-bit lanes: two-byte samples differ by less than 2^16 either way, so
// the difference fits a signed int, whose absolute value vectorises without
// the unsigned comparison that the instruction set lacks.
inline std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    const std::int32_t d = static_cast<std::int32_t>(a) - static_cast<std::int32_t>(b);
    return static_cast<std::uint32_t>(d < 0 ? -d : d);
}

// The bits in the samples' own lanes.
template <class Value>
struct sums {
    std::uint32_t as_stored = 0;
    std::uint32_t with_swap = 0;
    std::uint32_t differing = 0;
    std::uint32_t equal = 0;
    Value bits = 0;

    void add_to(order_evidence &evidence) const {
        evidence.distance_as_stored += as_stored;
        evidence.distance_swapped += with_swap;
        evidence.differing_pairs += differing;
        evidence.equal_byte_samples += equal;
        evidence.sample_bits |= bits;
    }
};

// Sample i alone, and as one of a pair with sample j of `other`.
template <class Row>
[[gnu::always_inline]] inline void add_sample(sums<typename Row::value> &s, Row row, std::size_t i) {
    const typename Row::value value = row.stored(i);
    s.bits = static_cast<typename Row::value>(s.bits | value);
    s.equal += value == row.with_swap(i) ? 1u : 0u;
}
template <class Row>
[[gnu::always_inline]] inline void add_pair(sums<typename Row::value> &s, Row row, std::size_t i, Row other,
                                            std::size_t j) {
    const typename Row::value a = row.stored(i);
    const typename Row::value b = other.stored(j);
    s.as_stored += distance(a, b);
    s.with_swap += distance(row.with_swap(i), other.with_swap(j));
    s.differing += a != b ? 1u : 0u;
}

// Every sample of a row, each against its neighbour on the left (`planes`
// samples earlier) and, where there is a row above, the one above it: one
// pass over the row, in blocks, inlined into each clone below so that each
// is compiled for its target.
template <class Row>
[[gnu::always_inline]] inline void whole_row(order_evidence &evidence, Row row, const Row *above, std::size_t count,
                                             std::size_t planes) {
    const std::size_t first = std::min(count, planes);  // the first tuple has no left neighbour
    // A tuple may hold more samples than a block.
    for (std::size_t start = 0; start < first; start += block) {
        const std::size_t end = std::min(first, start + block);
        sums<typename Row::value> b;
        for (std::size_t i = start; i < end; ++i) {
            add_sample(b, row, i);
            if (above != nullptr) add_pair(b, row, i, *above, i);
        }
        b.add_to(evidence);
    }
    for (std::size_t start = first; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        sums<typename Row::value> b;
        if (above != nullptr) {
            const Row up = *above;
            for (std::size_t i = start; i < end; ++i) {
                add_sample(b, row, i);
                add_pair(b, row, i, row, i - planes);
                add_pair(b, row, i, up, i);
            }
        } else {
            for (std::size_t i = start; i < end; ++i) {
                add_sample(b, row, i);
                add_pair(b, row, i, row, i - planes);
            }
        }
        b.add_to(evidence);
    }
    evidence.samples += count;
    evidence.pairs += count - first + (above != nullptr ? count : 0);
}

// Those above the maxval either way, where it leaves room above it: two
// bytes never hold more than 65535. Two-byte samples and the maxval fit a
// signed int, whose comparison vectorises where the unsigned one does not.
template <class Row>
[[gnu::always_inline]] inline void above_maxval(order_evidence &evidence, Row row, std::size_t count, sample maxval) {
    if (maxval >= 65535) return;
    const auto most = static_cast<std::int32_t>(maxval);
    for (std::size_t start = 0; start < count; start += block) {
        const std::size_t end = std::min(count, start + block);
        std::uint32_t as_stored = 0;
        std::uint32_t with_swap = 0;
        for (std::size_t i = start; i < end; ++i) {
            as_stored += static_cast<std::int32_t>(row.stored(i)) > most ? 1u : 0u;
            with_swap += static_cast<std::int32_t>(row.with_swap(i)) > most ? 1u : 0u;
        }
        evidence.above_maxval_as_stored += as_stored;
        evidence.above_maxval_swapped += with_swap;
    }
}

}  // namespace

SAMPFLIP_VECTOR_CLONES void add_row(order_evidence &evidence, const sample *row, const sample *above, std::size_t count,
                                    std::uint32_t planes, sample maxval) {
    const decoded_samples up{above};
    whole_row(evidence, decoded_samples{row}, above != nullptr ? &up : nullptr, count, planes);
    above_maxval(evidence, decoded_samples{row}, count, maxval);
}

SAMPFLIP_VECTOR_CLONES void add_raw_row(order_evidence &evidence, const unsigned char *row, const unsigned char *above,
                                        std::size_t count, std::uint32_t planes, sample maxval) {
    const raw_pairs up{above};
    whole_row(evidence, raw_pairs{row}, above != nullptr ? &up : nullptr, count, planes);
    above_maxval(evidence, raw_pairs{row}, count, maxval);
}

}  // namespace sampflip::guess
