// Images made to order for the tests: samples from a function of the
// position, written as raw PAM or PGM or as plain text.
#ifndef SAMPFLIP_TESTS_TEST_IMAGES_H
#define SAMPFLIP_TESTS_TEST_IMAGES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_images {

using field = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, std::uint32_t plane)>;

struct shape {
    std::uint32_t cols;
    std::uint32_t rows;
    std::uint32_t planes;
    std::uint32_t maxval;
};

std::vector<std::uint32_t> samples_of(const shape &s, const field &f);

// The samples as a raw raster: two bytes each, most significant first, when
// the maxval is over 255, else one.
std::string raw_raster(const shape &s, const field &f);

std::string pam(const shape &s, const char *tuple_type, const field &f);
std::string pgm(const shape &s, const field &f);

// P2 or P3, one row to a line.
std::string plain(const char *magic, const shape &s, const field &f);

// Well mixed 16 bits from a position, the same on every run.
std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t plane);

// A smooth field of hills and dales over most of the 16-bit range, with a
// sensor's grain of up to 300 on top.
std::uint32_t natural(std::uint32_t x, std::uint32_t y, std::uint32_t plane);

}  // namespace test_images

#endif
