#include "rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "dravel.h"
#include "file_access.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"
#include "image_walk.h"
#include "swap_pairs.h"
#include "swap_row.h"

namespace sampflip::fix {
namespace {

using guess::owned_row;

[[noreturn]] void changed_underneath() {
    throw fix_failure("the file changed while it was being read; it is left as it stands");
}

void put(std::FILE *out, const unsigned char *bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, out) != count) fail_with_errno("cannot write the new copy", pm_write_error(out));
}

// Copies the bytes from `from` up to `to`, or to the end of the file when
// `to` is UINT64_MAX, with the bytes of each pair swapped when `swap_pairs`
// (`to - from` is then even). Returns how many were copied.
std::uint64_t copy_bytes(file_window &in, std::uint64_t from, std::uint64_t to, std::FILE *out, bool swap_pairs) {
    static std::vector<unsigned char> swapped;
    const std::uint64_t start = from;
    while (from < to) {
        stop_if_asked();  // a large file would keep a stopped run waiting
        auto held = in.from(from);
        if (held.empty()) {
            if (to != UINT64_MAX) changed_underneath();
            break;
        }
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(held.size(), to - from));
        if (swap_pairs) {
            if (count < 2) {
                // A pair split by the end of what the window holds.
                held = in.from(from, 2);
                if (held.size() < 2) changed_underneath();
                count = 2;
            }
            count -= count % 2;
            swapped.resize(count);
            swap_pairs_into(held.data(), count, swapped.data());
            put(out, swapped.data(), count);
        } else {
            put(out, held.data(), count);
        }
        from += count;
    }
    return from - start;
}

// A plain raster, read again through the library from the file's own
// stream: read from a file, rather than from the window's stream, which the
// library cannot tell from a pipe, its rows go out without a write for each.
// Written after the bytes before its first sample, which have gone out as
// they were.
std::uint64_t write_plain_raster(std::FILE *in, const image_span &image, std::FILE *out) {
    seek_to(in, image.start);
    stream_desc from;
    pnm_readpaminit(in, &from, sizeof from);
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
    if (image.start + from.offset != image.end) changed_underneath();
    return to.offset;
}

// Writes the file's bytes, each image to flip with its raster swapped, one
// image at a time in the file's order.
class rewriter {
public:
    rewriter(file_window &in, std::FILE *out) : in_(in), out_(out) {}

    // The bytes since the last image flipped, then `span`'s header as it is
    // and its raster flipped.
    void flip(const image_span &span) {
        written_ += copy_bytes(in_, done_, span.raster, out_, false);
        // A raw raster is swapped where it lies.
        if (span.plain)
            written_ += write_plain_raster(in_.file(), span, out_);
        else
            written_ += copy_bytes(in_, span.raster, span.end, out_, span.two_byte);
        done_ = span.end;
    }

    // Whatever follows the last flipped image, to the file's end as it is
    // now: bytes that another writer added are caught before the rename.
    std::uint64_t finish() {
        written_ += copy_bytes(in_, done_, UINT64_MAX, out_, false);
        return written_;
    }

private:
    file_window &in_;
    std::FILE *out_;
    std::uint64_t done_ = 0;  // the first byte of the file not yet written
    std::uint64_t written_ = 0;
};

// Where the plan could not keep the spans of the images to flip, the file
// is walked again through the library to find them.
class walking_rewriter final : public image_visitor {
public:
    walking_rewriter(file_window &in, const file_plan &plan, std::FILE *out) : plan_(plan), rewrite_(in, out) {}

    void read_rows(stream_desc &desc, const image_span &span) override {
        if (span.index >= plan_.images) changed_underneath();
        skip_rows(desc);
    }

    void done(const image_span &span) override {
        if (plan_.flips[span.index]) rewrite_.flip(span);
    }

    std::uint64_t finish(std::uint64_t images) {
        if (images != plan_.images) changed_underneath();
        return rewrite_.finish();
    }

private:
    const file_plan &plan_;
    rewriter rewrite_;
};

}  // namespace

std::uint64_t write_fixed(file_window &in, const file_plan &plan, std::FILE *out) {
    // A buffer as large as the window's blocks, so that a small file goes
    // out in one write. Allowed only before the stream's first use; it
    // outlives every copy, which may be closed unwritten after a failure.
    static const std::unique_ptr<char[]> buffer(new char[file_window::default_block]);
    if (std::setvbuf(out, buffer.get(), _IOFBF, file_window::default_block) != 0)
        fail_with_errno("cannot write the new copy", errno);
    if (plan.spans_kept) {
        // What the first pass found, copied and swapped from the window
        // without decoding a row; a file changed since is caught by the
        // size and state checks before the rename.
        rewriter rewrite(in, out);
        for (const image_span &span : plan.spans) rewrite.flip(span);
        return rewrite.finish();
    }
    walking_rewriter visitor(in, plan, out);
    return visitor.finish(walk_images(in, plan.size, visitor));
}

}  // namespace sampflip::fix
