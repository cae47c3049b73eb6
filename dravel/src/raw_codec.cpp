#include "raw_codec.h"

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

void decode_samples(const unsigned char *bytes, std::size_t count, std::uint32_t sample_bytes, sample *samples) {
    if (sample_bytes == 1) {
        for (std::size_t i = 0; i < count; ++i) samples[i] = bytes[i];
    } else {
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<sample>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
}

std::size_t encode_samples(const sample *samples, std::size_t count, std::uint32_t sample_bytes, unsigned char *bytes) {
    const sample limit = sample_bytes == 1 ? 0xFF : 0xFFFF;
    if (!all_within(samples, count, limit)) return first_above(samples, count, limit);
    if (sample_bytes == 1) {
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(samples[i]);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            bytes[2 * i] = static_cast<unsigned char>(samples[i] >> 8);
            bytes[2 * i + 1] = static_cast<unsigned char>(samples[i]);
        }
    }
    return count;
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
