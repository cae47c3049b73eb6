#include "input_bounds.h"

#include <string>

#include "byte_sink.h"
#include "byte_source.h"
#include "failure.h"

namespace dravel {
namespace {

// The fewest bytes that `samples` samples of a plain raster take: one digit
// each, and between numbers one white-space character (PBM digits need none).
std::uint64_t fewest_plain_bytes(stream_format format, std::uint64_t samples) {
    if (samples == 0) return 0;
    return format == stream_format::pbm_plain ? samples : 2 * samples - 1;
}

// The fewest bytes the raster of `rows` rows of `layout` takes, or nullopt
// when that does not fit in 64 bits (no input holds it).
std::optional<std::uint64_t> fewest_raster_bytes(const stream_desc &desc, const row_layout &layout,
                                                 std::uint64_t rows) {
    std::uint64_t samples = 0;
    std::uint64_t bytes = 0;
    if (is_plain(desc.format)) {
        if (__builtin_mul_overflow(std::uint64_t{layout.samples}, rows, &samples) || samples > UINT64_MAX / 2)
            return std::nullopt;
        return fewest_plain_bytes(desc.format, samples);
    }
    if (__builtin_mul_overflow(std::uint64_t{layout.raster_bytes}, rows, &bytes)) return std::nullopt;
    return bytes;
}

// An image with no rows is settled here, before its reader writes anything:
// its rows are still laid out, and one over the limit never could be, as no
// row of input will back it.
void check_empty_image_row(const stream_desc &desc, const std::optional<row_layout> &layout) {
    if (!layout)
        fail(
            "%s header: the image has no rows, and its row of %u x %u samples is too large for this machine's address "
            "space",
            format_name(desc.format), desc.cols, desc.planes);
    if (layout->block_bytes > unproven_row_limit)
        fail(
            "%s header: the image has no rows, and its row of %u x %u samples (%zu bytes) can never be laid out: rows "
            "over %zu MiB are laid out only once the input holds one",
            format_name(desc.format), desc.cols, desc.planes, layout->block_bytes, unproven_row_limit >> 20);
}

}  // namespace

void check_raster_fits_input(stream_desc &desc) {
    const auto layout = layout_of(desc);
    if (desc.rows == 0) {
        check_empty_image_row(desc, layout);
        return;
    }
    // A row too large for the address space is reported when it is laid out.
    if (!layout) return;
    const byte_source *source = byte_source::find(desc.stream);
    const auto left = source != nullptr ? source->bytes_left() : std::nullopt;
    if (!left) return;
    const auto needed = fewest_raster_bytes(desc, *layout, desc.rows);
    if (needed && *needed <= *left) return;
    const unsigned long long held = *left;
    const unsigned long long end = desc.offset + *left;
    // Where a plain raster ends, in rows, is known only once it is parsed:
    // the figures say what is certain.
    if (is_plain(desc.format))
        fail(
            "input ends inside the raster (byte offset %llu): the file holds %s of raster, and the header's %s of %s "
            "%s at least %s",
            end, counted(held, "byte").c_str(), counted(desc.rows, "row").c_str(),
            counted(layout->samples, "sample").c_str(), desc.rows == 1 ? "takes" : "take",
            needed ? std::to_string(*needed).c_str() : "2^64");
    fail(
        "input ends in row %llu of %u after %llu of its %s (byte offset %llu): the file holds %s of raster, the "
        "header declares %s",
        static_cast<unsigned long long>(*left) / layout->raster_bytes + 1, desc.rows,
        static_cast<unsigned long long>(*left % layout->raster_bytes), counted(layout->raster_bytes, "byte").c_str(),
        end, counted(held, "byte").c_str(), needed ? std::to_string(*needed).c_str() : "more than 2^64");
}

void check_row_is_backed(const stream_desc &desc, const row_layout &layout) {
    if (layout.block_bytes <= unproven_row_limit) return;
    // An output's size is the caller's own choice; only a header read from
    // an input is a claim to check.
    if (byte_sink::find(desc.stream) != nullptr) return;
    if (desc.next_row >= desc.rows)
        fail(
            "cannot lay out a row of %u x %u samples (%zu bytes) for an image with no rows left to read: rows over "
            "%zu MiB are laid out only once the input holds one",
            desc.cols, desc.planes, layout.block_bytes, unproven_row_limit >> 20);
    const std::size_t needed = is_plain(desc.format)
                                   ? static_cast<std::size_t>(fewest_plain_bytes(desc.format, layout.samples))
                                   : layout.raster_bytes;
    const std::size_t held = byte_source::of(desc.stream).fill(needed, desc.offset);
    if (held >= needed) return;
    if (is_plain(desc.format))
        fail("input ends in row %u of %u after %s, fewer than its %zu samples take (byte offset %llu)",
             desc.next_row + 1, desc.rows, counted(held, "byte").c_str(), layout.samples,
             static_cast<unsigned long long>(desc.offset) + held);
    fail("input ends in row %u of %u after %zu of its %zu bytes (byte offset %llu)", desc.next_row + 1, desc.rows, held,
         layout.raster_bytes, static_cast<unsigned long long>(desc.offset) + held);
}

}  // namespace dravel
