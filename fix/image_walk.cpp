#include "image_walk.h"

#include <string>

#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"

namespace sampflip::fix {
namespace {

bool is_plain(stream_format format) {
    return format == stream_format::pbm_plain || format == stream_format::pgm_plain ||
           format == stream_format::ppm_plain;
}

// The offset of the next image's magic number at or after `from`, past
// white space; 0 when what follows is no image (the first image is at 0, so
// no later one can be).
std::uint64_t next_image(file_window &window, std::uint64_t from) {
    from = past_gap(window, from, false);
    const auto held = window.from(from, 2);
    return held.size() >= 2 && held[0] == 'P' && held[1] >= '1' && held[1] <= '7' ? from : 0;
}

void visit_image(file_window &window, image_span &image, image_visitor &visitor) {
    seek_to(window.stream(), image.start);
    stream_desc desc;
    pnm_readpaminit(window.stream(), &desc, sizeof desc);
    image.plain = is_plain(desc.format);
    image.two_byte = desc.sample_bytes == 2;
    image.raster = image.start + desc.offset;
    visitor.read_rows(desc, image);
    image.end = image.start + desc.offset;
    if (!image.plain) return;
    // Looked at only once the library has let go of the stream, which is
    // also the window's where no memory-backed stream can be made.
    // A plain header ends at its last number and the one white-space
    // character after it; the white space and comments up to the first
    // sample stay with it, as written.
    image.raster = past_gap(window, image.raster, true);
    // The library takes the white space and comments after a plain raster
    // only as far as it has read; the rest are the image's all the same.
    image.end = past_gap(window, image.end, true);
}

}  // namespace

std::uint64_t walk_images(file_window &window, std::uint64_t size, image_visitor &visitor) {
    image_span image;
    do {
        try {
            visit_image(window, image, visitor);
        } catch (const fix_failure &failure) {
            if (image.start == 0) throw;
            throw fix_failure("image " + std::to_string(image.index + 1) + ", from byte offset " +
                              std::to_string(image.start) + ": " + failure.what());
        }
        visitor.done(image);
        image.start = image.end < size ? next_image(window, image.end) : 0;
        ++image.index;
    } while (image.start != 0);
    return image.index;
}

void skip_rows(stream_desc &desc) {
    guess::owned_row row(pnm_allocpamrow(&desc));
    for (std::uint32_t r = 0; r < desc.rows; ++r) pnm_readpamrow(&desc, row.get());
}

}  // namespace sampflip::fix
