// Where the images of a file lie and what their headers say, read straight
// from the format's rules without the library, so that the fix's rewrite can
// be checked by code that shares nothing with it.
#ifndef SAMPFLIP_FUZZ_IMAGE_LAYOUT_H
#define SAMPFLIP_FUZZ_IMAGE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct image_layout {
    std::size_t start = 0;       // of its magic number
    std::size_t raster = 0;      // of its first raster byte; for a plain raster, of its first sample
    std::size_t raster_end = 0;  // after its last raster byte; for a plain raster, after its last sample
    std::size_t end = 0;         // after the image; for a plain one, past white space and comments
    char kind = 0;               // '1' to '7'
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tuple_type;
    std::vector<std::uint32_t> samples;  // of a plain raster, as written (a P1 digit as its value)
    [[nodiscard]] bool plain() const { return kind >= '1' && kind <= '3'; }
    [[nodiscard]] unsigned sample_bytes() const { return maxval < 256 ? 1 : 2; }
};

// The images of `file`, back to back: one at its start, then after each,
// past white space, another wherever a magic number stands. nullopt when one
// of them does not read whole. Limits the checks trust no more than the
// files they are given: none is needed here.
std::optional<std::vector<image_layout>> layout_of(std::string_view file);

}  // namespace fuzz

#endif
