// What is to be done with each image of a file: the first of the two passes
// over a file, which judges every image, reading as much of its raster as the
// judging needs and the rest only where the library must check it (a plain
// raster, or one the file does not hold whole). What it keeps
// grows by a bit an image, so that a file of many images costs about what a
// file of one does; it also keeps where the images to flip lie, up to a
// bound, so that the rewrite need not walk the file through the library
// again.
#ifndef SAMPFLIP_FIX_IMAGE_PLAN_H
#define SAMPFLIP_FIX_IMAGE_PLAN_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_window.h"
#include "image_walk.h"
#include "verdict.h"

namespace sampflip::fix {

// Up to this many images, the report names the verdict on each; past it, it
// counts them.
inline constexpr std::size_t listed_images = 16;

// Up to this many images to flip, the plan keeps where each lies (40 bytes
// apiece); past it, it drops them all and the rewrite walks the file again,
// so that a file of countless images costs no more memory than one of a few.
inline constexpr std::size_t kept_spans = 2048;

struct file_plan {
    std::uint64_t size = 0;                 // of the file, as it was read
    std::uint64_t images = 0;               // in the file
    std::array<std::uint64_t, 3> counts{};  // of the images judged flip, keep and unsure
    std::vector<bool> flips;                // for each image, whether it is to be flipped
    std::vector<guess::verdict> first;      // the verdicts on the first `listed_images` images
    bool flips_plain = false;               // some image to be flipped has a plain raster
    // Images whose every sample is a multiple of 256, of which the guess
    // warns: 8-bit data widened by 256 reads as in the wrong order, and once
    // flipped, as right.
    std::uint64_t widened = 0;
    // Where each image to flip lies, in the file's order, when `spans_kept`;
    // emptied once there are more than the plan keeps.
    std::vector<image_span> spans;
    bool spans_kept = true;

    [[nodiscard]] std::uint64_t count(guess::verdict verdict) const;
    [[nodiscard]] bool flips_any() const { return count(guess::verdict::flip) != 0; }
    // flip if any image is to be flipped, keep if every one is kept, else unsure.
    [[nodiscard]] guess::verdict overall() const;
    // Nothing for a file of one image; for several, "images:" and the verdict
    // on each, or past `listed_images` the count of each verdict.
    [[nodiscard]] std::string detail() const;
    // "every sample a multiple of 256", with "in 2 of 3 images" for a file
    // of several; nothing when no image is so.
    [[nodiscard]] std::string widened_note() const;
};

// Given the index of an image and the verdict of the guess on it, the verdict
// to act on; a fuzzer chooses its own.
using verdict_choice = std::function<guess::verdict(std::uint64_t index, guess::verdict judged)>;

// Judges each image that walk_images finds in the file (image_walk.h), and
// keeps the spans of the images to flip while there are at most `span_limit`.
file_plan plan_of(file_window &window, std::uint64_t size, const verdict_choice &choose = {},
                  std::size_t span_limit = kept_spans);

}  // namespace sampflip::fix

#endif
