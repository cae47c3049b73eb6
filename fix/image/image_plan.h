// What is to be done with each image of a file: the pass over a file that
// judges every image on every one of its samples. A raw raster that the file
// holds whole is weighed from its bytes as the file holds them; the rest are
// read through the library. Where it is given a copy to write, it writes the
// file's new bytes in the same pass, so that a large image to flip is read
// once. What it keeps grows by a bit an image, so that a file of many images
// costs about what a file of one does; it also keeps where the images to flip
// lie, up to a bound, so that a rewrite after it need not walk the file
// through the library again.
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
    // Images left unsure because every sample's low byte, or every one's high
    // byte, is 0: 8-bit data in either reading, one of them widened by 256.
    std::uint64_t low_bytes_zero = 0;
    std::uint64_t high_bytes_zero = 0;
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
    [[nodiscard]] bool one_byte_zero() const { return low_bytes_zero + high_bytes_zero != 0; }
    // "every sample's low byte 0, which reads as 8-bit data either way", with
    // "in 2 of 3 images" for a file of several; nothing when no image is so.
    [[nodiscard]] std::string one_byte_zero_note() const;
};

// Given where an image lies (its index, whether its samples take two bytes)
// and the verdict of the guess on it, the verdict to act on: --flip flips
// every image of two-byte samples, and a fuzzer chooses its own.
using verdict_choice = std::function<guess::verdict(const image_span &span, guess::verdict judged)>;

class copy_writer;

// The file's new copy, written as the file is read. `begin` is asked for its
// writer once the pass finds the first image to flip, or a raw raster that
// leans to flip on its first rows; at most once, and nullptr where no copy is
// to be written now (a dry run, or a file that the fix cannot replace yet).
// Where a write of the copy fails, `drop` is told to remove it, and the pass
// goes on judging without one: a file that turns out to need no copy is not
// failed for it, and one that does meets the failure again when a copy is
// written after the pass.
struct copy_start {
    std::function<copy_writer *()> begin;
    std::function<void()> drop;
};

// Judges each image that walk_images finds in the file (image_walk.h), and
// keeps the spans of the images to flip while there are at most `span_limit`.
// Where `start` gives a writer, the copy holds every image up to the last
// one to flip when the pass ends, and the writer's finish adds the rest.
file_plan plan_of(file_window &window, std::uint64_t size, const verdict_choice &choose = {},
                  std::size_t span_limit = kept_spans, const copy_start &start = {});

}  // namespace sampflip::fix

#endif
