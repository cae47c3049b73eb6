/*
 * Builds test images from a sample function: samples_of walks rows, then columns, then planes,
 * calling the field once per sample, and raw_raster, pam, pgm and plain put those samples behind a
 * header. noise gives repeatable mixed bits per position, and natural adds a share of them to
 * smooth waves.
 */
#include "test_images.h"

#include <cmath>

namespace test_images {

std::vector<std::uint32_t> samples_of(const shape &s, const field &f) {
    std::vector<std::uint32_t> samples;
    for (std::uint32_t y = 0; y < s.rows; ++y)
        for (std::uint32_t x = 0; x < s.cols; ++x)
            for (std::uint32_t plane = 0; plane < s.planes; ++plane) samples.push_back(f(x, y, plane));
    return samples;
}

std::string raw_raster(const shape &s, const field &f) {
    std::string raster;
    for (const std::uint32_t value : samples_of(s, f)) {
        // The high byte goes first; for 0x1234 the raster gets 0x12, then 0x34.
        if (s.maxval > 255) raster += static_cast<char>(value >> 8);
        raster += static_cast<char>(value & 0xff);
    }
    return raster;
}

std::string pam(const shape &s, const char *tuple_type, const field &f) {
    return "P7\nWIDTH " + std::to_string(s.cols) + "\nHEIGHT " + std::to_string(s.rows) + "\nDEPTH " +
           std::to_string(s.planes) + "\nMAXVAL " + std::to_string(s.maxval) + "\nTUPLTYPE " + tuple_type +
           "\nENDHDR\n" + raw_raster(s, f);
}

std::string pgm(const shape &s, const field &f) {
    return "P5\n" + std::to_string(s.cols) + " " + std::to_string(s.rows) + "\n" + std::to_string(s.maxval) + "\n" +
           raw_raster(s, f);
}

std::string plain(const char *magic, const shape &s, const field &f) {
    std::string image = std::string(magic) + "\n" + std::to_string(s.cols) + " " + std::to_string(s.rows) + "\n" +
                        std::to_string(s.maxval) + "\n";
    const auto samples = samples_of(s, f);
    for (std::size_t i = 0; i < samples.size(); ++i)
        image += std::to_string(samples[i]) + ((i + 1) % (s.cols * s.planes) == 0 ? "\n" : " ");
    return image;
}

std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
    // Coordinates are packed into disjoint bit ranges before mixing, then the low 16 bits are
    // kept.
    std::uint64_t z = (std::uint64_t{x} << 40) ^ (std::uint64_t{y} << 16) ^ plane;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) & 0xffff);
}

std::uint32_t natural(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
    const double hills = 30000 + 20000 * std::sin(x / 9.0 + plane) * std::cos(y / 7.0);
    // The hills span 10000 to 50000 and the grain −300 to 300, so the unsigned sum never wraps
    // below zero.
    return static_cast<std::uint32_t>(std::lround(hills)) + noise(x, y, plane) % 601 - 300;
}

}  // namespace test_images
