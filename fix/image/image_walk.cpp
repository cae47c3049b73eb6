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
    const auto start = window.from(from, 2);
    return start.size() >= 2 && start[0] == 'P' && start[1] >= '1' && start[1] <= '7' ? from : 0;
}

}  // namespace

std::uint64_t raw_raster_end(const stream_desc &desc, std::uint64_t raster) {
    std::uint64_t row_bytes = 0;
    if (desc.format == stream_format::pbm_raw)
        row_bytes = desc.cols / 8 + (desc.cols % 8 != 0 ? 1 : 0);
    else if (__builtin_mul_overflow(std::uint64_t{desc.cols} * desc.planes, desc.sample_bytes, &row_bytes))
        return UINT64_MAX;
    std::uint64_t end = 0;
    if (__builtin_mul_overflow(row_bytes, desc.rows, &end) || __builtin_add_overflow(end, raster, &end))
        return UINT64_MAX;
    return end;
}

namespace {

// The end of an image whose rows the visitor has read as far as it needed.
// The rest of a raw raster that the file holds is passed over unread: the
// library would find nothing wrong in it, as it takes any bytes for samples. A plain raster, or one cut short,
// is read on, so that the library finds its end or says what is wrong.
std::uint64_t end_of_rows(stream_desc &desc, const image_span &image, std::uint64_t size) {
    if (desc.next_row < desc.rows && !image.plain) {
        const std::uint64_t end = raw_raster_end(desc, image.raster);
        if (end <= size) return end;
    }
    guess::read_rest(desc);
    return image.start + desc.offset;
}

void visit_image(file_window &window, image_span &image, std::uint64_t size, image_visitor &visitor) {
    seek_to(window.stream(), image.start);
    stream_desc desc;
    pnm_readpaminit(window.stream(), &desc, sizeof desc);
    image.plain = is_plain(desc.format);
    image.two_byte = desc.sample_bytes == 2;
    image.raster = image.start + desc.offset;
    visitor.read_rows(desc, image);
    image.end = end_of_rows(desc, image, size);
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
            visit_image(window, image, size, visitor);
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

}  // namespace sampflip::fix
