/*
 * Sizes a row block from a stream description. Every product and sum is checked for size_t
 * overflow, so a huge header gives nullopt instead of a wrapped size that would under-allocate the
 * row.
 */
#include "row_layout.h"

namespace dravel {

bool is_plain(stream_format format) {
    return format == stream_format::pbm_plain || format == stream_format::pgm_plain ||
           format == stream_format::ppm_plain;
}

bool is_bitmap(stream_format format) { return format == stream_format::pbm_plain || format == stream_format::pbm_raw; }

std::optional<row_layout> layout_of(const stream_desc &desc) {
    row_layout layout{};
    std::size_t pointer_bytes = 0;
    std::size_t sample_storage = 0;
    // cols * planes samples, cols tuple pointers and the samples' storage, each checked before any
    // is used.
    if (__builtin_mul_overflow(std::size_t{desc.cols}, std::size_t{desc.planes}, &layout.samples) ||
        __builtin_mul_overflow(std::size_t{desc.cols}, sizeof(tuple), &pointer_bytes) ||
        __builtin_mul_overflow(layout.samples, sizeof(sample), &sample_storage))
        return std::nullopt;
    // Plain rows are parsed as text and need no raster area; PBM packs 8 pixels a byte, rounded up
    // (9 columns take 2 bytes); other formats take samples * sample_bytes, e.g. 640 x 1 x 2 =
    // 1280.
    if (is_plain(desc.format))
        layout.raster_bytes = 0;
    else if (is_bitmap(desc.format))
        layout.raster_bytes = desc.cols / 8 + (desc.cols % 8 != 0);
    else if (__builtin_mul_overflow(layout.samples, std::size_t{desc.sample_bytes}, &layout.raster_bytes))
        return std::nullopt;
    // Two checked additions: pointers plus samples, then plus the raster.
    if (__builtin_add_overflow(pointer_bytes, sample_storage, &layout.block_bytes) ||
        __builtin_add_overflow(layout.block_bytes, layout.raster_bytes, &layout.block_bytes))
        return std::nullopt;
    return layout;
}

}  // namespace dravel
