// Writes a file's new bytes: after the judging pass, or during it, as each
// raw raster is weighed.
#ifndef SAMPFLIP_FIX_REWRITE_H
#define SAMPFLIP_FIX_REWRITE_H

#include <cstdint>
#include <cstdio>

#include "chunked_copy.h"
#include "file_window.h"
#include "image_plan.h"
#include "image_walk.h"

namespace sampflip::fix {

// Writes to a copy every byte of the window's file as it stands, but for
// the samples of the images it is told to flip: a raw raster has the bytes
// of each sample swapped where it lies, and a plain raster is written anew
// from its first sample on as sampflip writes one. Headers, comments before
// the first sample included, the images kept or left unsure, and whatever
// lies between and after the images, pass byte for byte. Images come in the
// file's order; the bytes between them are copied when the next one is
// written, or at the finish. Fails when the file no longer holds what it is
// told of (it ends early), so that no short copy is put in place. `out` must
// not have been used yet.
class copy_writer {
public:
    copy_writer(file_window &in, std::FILE *out);

    // The bytes since the last image written, then `span`'s header as it is
    // and its raster flipped, read from the window.
    void flip(const image_span &span);

    // A raw raster written as the judging pass weighs it, in runs that the
    // pass reads into the copy's own buffer: the bytes since the last image
    // go first, as they stand, then each run, swapped or as read.
    void begin_raster(const image_span &span);
    [[nodiscard]] unsigned char *tail() { return copy_.tail(); }
    // At most room() bytes, or one more to end a pair that the chunk's end
    // splits; room() is never below 1.
    [[nodiscard]] std::size_t room() const { return copy_.room(); }
    void add_run(std::size_t count, bool swap);
    // `count` bytes from elsewhere, swapped or not.
    void add_bytes(const unsigned char *bytes, std::size_t count, bool swap);
    // Once the raster's verdict is taken, whether it is to be flipped, and
    // whether its runs were swapped. Where the two differ, the copy goes
    // back to the raster's start: an image to flip is written again from the
    // window now, and one to keep with the bytes after it.
    void end_raster(const image_span &span, bool flip, bool runs_swapped);

    // Whatever follows the last image written, to the file's end as it is
    // now: bytes that another writer added are caught before the rename.
    // Returns the number of bytes written.
    std::uint64_t finish();

private:
    void copy_up_to(std::uint64_t to);

    file_window &in_;
    std::FILE *out_;
    chunked_copy copy_;
    std::uint64_t done_ = 0;          // the first byte of the file not yet written
    std::uint64_t raster_start_ = 0;  // the copy's offset of the raster being written
};

// The copy after the judging pass: every image that `plan` flips, where the
// plan found it or where a new walk over the file finds it when the plan did
// not keep that, which fails when the walk finds other images than the
// plan's. Returns the number of bytes written.
std::uint64_t write_fixed(file_window &in, const file_plan &plan, std::FILE *out);

}  // namespace sampflip::fix

#endif
