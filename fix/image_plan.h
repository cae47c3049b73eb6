// Where the images of a file lie and what is to be done with each: the first
// of the two passes over a file, which reads every image whole and judges it.
#ifndef SAMPFLIP_FIX_IMAGE_PLAN_H
#define SAMPFLIP_FIX_IMAGE_PLAN_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "verdict.h"

namespace sampflip::fix {

struct image_span {
    std::uint64_t start = 0;   // the offset of its magic number
    std::uint64_t raster = 0;  // of the byte after its header
    std::uint64_t end = 0;     // of the byte after its last
    bool plain = false;        // its raster is text
    guess::verdict verdict = guess::verdict::keep;
};

struct file_plan {
    std::vector<image_span> images;
    std::uint64_t size = 0;  // of the file, as it was read
    [[nodiscard]] bool flips_any() const;
    // flip if any image is to be flipped, keep if every one is kept, else unsure.
    [[nodiscard]] guess::verdict overall() const;
};

// Reads `file` from its start: an image there, then after each image, past
// any white space, another one wherever a magic number stands. Whatever else
// follows the last image is not image data and is left as it is. An image
// that does not read whole fails with the library's sentence, prefixed with
// where the image starts when it is not the first.
// `size` is the file's, which ends the search for images without a read.
file_plan plan_of(std::FILE *file, std::uint64_t size);

}  // namespace sampflip::fix

#endif
