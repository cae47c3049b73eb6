#include "raw_codec.h"

#include <bit>
#include <cstring>

#include "vector_clones.h"

namespace dravel {
namespace {

std::size_t first_above(const sample *samples, std::size_t count, sample limit) {
    std::size_t index = 0;
    while (index < count && samples[index] <= limit) ++index;
    return index;
}

// Checks the whole row at once so that the encoding loops stay branch-free.
bool all_within(const sample *samples, std::size_t count, sample limit) {
    sample high_bits = 0;
    for (std::size_t i = 0; i < count; ++i) high_bits |= samples[i] & ~limit;
    return high_bits == 0;
}

}  // namespace

namespace {

// A 2-byte raw sample, more significant byte first, as a native 16-bit value.
// Loading whole 16-bit words and swapping them in register is what lets the
// compiler turn the row loops into vector byte shuffles.
inline std::uint16_t load_big_endian(const unsigned char *bytes) {
    std::uint16_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = static_cast<std::uint16_t>(word << 8 | word >> 8);
    return word;
}

inline void store_big_endian(std::uint16_t word, unsigned char *bytes) {
    if constexpr (std::endian::native == std::endian::little) word = static_cast<std::uint16_t>(word << 8 | word >> 8);
    std::memcpy(bytes, &word, sizeof word);
}

// The clones are made of functions of this file alone: clang 14 drops the
// mark from a function that a header declared without it, and compiles that
// function for AVX2 alone, which an older processor cannot run.
SAMPFLIP_VECTOR_CLONES void decode_in_clones(const unsigned char *bytes, std::size_t count, std::uint32_t sample_bytes,
                                             sample *samples) {
    if (sample_bytes == 1) {
        for (std::size_t i = 0; i < count; ++i) samples[i] = bytes[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) samples[i] = load_big_endian(bytes + 2 * i);
    }
}

// Encodes first and checks after, in one pass over the row: the bytes of a
// row that fails are never written to the stream.
SAMPFLIP_VECTOR_CLONES std::size_t encode_in_clones(const sample *samples, std::size_t count,
                                                    std::uint32_t sample_bytes, unsigned char *bytes) {
    const sample limit = sample_bytes == 1 ? 0xFF : 0xFFFF;
    sample high_bits = 0;
    if (sample_bytes == 1) {
        for (std::size_t i = 0; i < count; ++i) {
            high_bits |= samples[i];
            bytes[i] = static_cast<unsigned char>(samples[i]);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            high_bits |= samples[i];
            store_big_endian(static_cast<std::uint16_t>(samples[i]), bytes + 2 * i);
        }
    }
    return (high_bits & ~limit) == 0 ? count : first_above(samples, count, limit);
}

}  // namespace

void decode_samples(const unsigned char *bytes, std::size_t count, std::uint32_t sample_bytes, sample *samples) {
    decode_in_clones(bytes, count, sample_bytes, samples);
}

std::size_t encode_samples(const sample *samples, std::size_t count, std::uint32_t sample_bytes, unsigned char *bytes) {
    return encode_in_clones(samples, count, sample_bytes, bytes);
}

void decode_bits(const unsigned char *bytes, std::size_t count, sample *samples) {
    for (std::size_t i = 0; i < count; ++i) samples[i] = ((bytes[i / 8] >> (7 - i % 8)) & 1u) ^ 1u;
}

std::size_t encode_bits(const sample *samples, std::size_t count, unsigned char *bytes) {
    if (!all_within(samples, count, 1)) return first_above(samples, count, 1);
    for (std::size_t byte = 0; byte < count / 8 + (count % 8 != 0); ++byte) bytes[byte] = 0;
    for (std::size_t i = 0; i < count; ++i)
        bytes[i / 8] = static_cast<unsigned char>(bytes[i / 8] | ((samples[i] ^ 1u) << (7 - i % 8)));
    return count;
}

}  // namespace dravel
