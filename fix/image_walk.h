// Where each image of a file lies: the walk over a file's images that the
// fix's judging pass takes, and its rewriting one when the plan could not
// keep where the images to flip lie.
#ifndef SAMPFLIP_FIX_IMAGE_WALK_H
#define SAMPFLIP_FIX_IMAGE_WALK_H

#include <cstdint>

#include "dravel.h"
#include "file_window.h"

namespace sampflip::fix {

struct image_span {
    std::uint64_t start = 0;   // the offset of its magic number
    std::uint64_t raster = 0;  // of its first raster byte; in a plain image, of its first sample
    std::uint64_t end = 0;     // of the byte after its last, and for a plain image after the white
                               // space and comments that follow its last sample
    std::uint64_t index = 0;   // 0 for the file's first image
    bool plain = false;        // its raster is text
    bool two_byte = false;     // its samples take two bytes each
};

// What is done with each image as the walk reaches it.
class image_visitor {
public:
    // `desc` holds the header, read from the window's stream, from which it
    // reads as many rows as it needs; the walk reads or skips the rest.
    // `span` holds the image's start and index.
    virtual void read_rows(stream_desc &desc, const image_span &span) = 0;
    // Once the rows are read.
    virtual void done(const image_span &span) = 0;

protected:
    ~image_visitor() = default;
};

// Where a raw raster that starts at `raster` ends, by its header; UINT64_MAX
// when that overflows, which no file can hold.
std::uint64_t raw_raster_end(const stream_desc &desc, std::uint64_t raster);

// Walks the file from its start: an image there, then after each image, past
// any white space, another one wherever a magic number stands. Whatever else
// follows the last image is not image data. The rows the visitor leaves of
// a raw raster that the file holds whole are passed over unread, its end
// being known from its header (a visitor that needs them reads them from the
// window); the rest are read through the library. An
// image that does not read whole fails with the library's sentence, prefixed
// with where the image starts when it is not the first. `size` is the
// file's, which ends the walk without a read. Returns the number of images.
std::uint64_t walk_images(file_window &window, std::uint64_t size, image_visitor &visitor);

}  // namespace sampflip::fix

#endif
