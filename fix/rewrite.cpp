#include "rewrite.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"
#include "swap_row.h"

namespace sampflip::fix {
namespace {

using guess::owned_row;

void changed_underneath() { throw fix_failure("the file changed while it was being read; it is left as it stands"); }

// Copies the bytes of `in` from `from` up to `to`, or to the end of the file
// when `to` is UINT64_MAX. Returns how many were copied.
std::uint64_t copy_bytes(std::FILE *in, std::uint64_t from, std::uint64_t to, std::FILE *out) {
    static std::vector<char> buffer(std::size_t{1} << 18);
    seek_to(in, from);
    std::uint64_t copied = 0;
    while (from + copied < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from - copied));
        errno = 0;
        const std::size_t got = std::fread(buffer.data(), 1, want, in);
        if (got != 0 && std::fwrite(buffer.data(), 1, got, out) != got)
            fail_with_errno("cannot write the new copy", errno);
        copied += got;
        if (got == want) continue;
        if (std::ferror(in)) fail_with_errno("cannot read the file", errno);
        if (to != UINT64_MAX) changed_underneath();
        break;
    }
    return copied;
}

// The raster of a flipped image, read again through the library and written
// after its header, which has gone out byte for byte.
std::uint64_t write_flipped_raster(std::FILE *in, const image_span &image, std::FILE *out) {
    seek_to(in, image.start);
    stream_desc from;
    pnm_readpaminit(in, &from, sizeof from);
    const std::uint64_t raster = image.start + from.offset;
    stream_desc to = from;
    to.stream = out;
    pnm_writepamrasterinit(&to);

    owned_row in_row(pnm_allocpamrow(&from));
    owned_row out_row(pnm_allocpamrow(&to));
    const row_swapper swap_row = swapper_for(from, in_row.get(), out_row.get());
    for (std::uint32_t row = 0; row < from.rows; ++row) {
        pnm_readpamrow(&from, in_row.get());
        swap_row(from, in_row.get(), out_row.get());
        pnm_writepamrow(&to, out_row.get());
    }
    // Checked once the image is read whole, so that the library has let go of
    // both streams.
    if (raster != image.raster || image.start + from.offset != image.end) changed_underneath();
    return to.offset;
}

}  // namespace

std::uint64_t write_fixed(std::FILE *in, const file_plan &plan, std::FILE *out) {
    std::uint64_t written = 0;
    std::uint64_t done = 0;  // of `in`
    for (const image_span &image : plan.images) {
        if (image.verdict != guess::verdict::flip) continue;
        written += copy_bytes(in, done, image.raster, out);
        written += write_flipped_raster(in, image, out);
        done = image.end;
    }
    // Whatever follows the last flipped image, to the file's end as it is
    // now: bytes that another writer added are caught before the rename.
    if (done < plan.size) written += copy_bytes(in, done, UINT64_MAX, out);
    return written;
}

}  // namespace sampflip::fix
