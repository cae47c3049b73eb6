#include "rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "dravel.h"
#include "file_access.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"
#include "swap_pairs.h"
#include "swap_row.h"

namespace sampflip::fix {
namespace {

using guess::owned_row;

// Copies the bytes from `from` up to `to`, or to the end of the file when
// `to` is UINT64_MAX, with the bytes of each pair swapped when `swap_pairs`
// (`to - from` is then even). Returns how many were copied.
std::uint64_t copy_bytes(file_window &in, std::uint64_t from, std::uint64_t to, chunked_copy &out, bool swap_pairs) {
    const std::size_t unit = swap_pairs ? 2 : 1;
    const std::uint64_t start = from;
    while (from < to) {
        stop_if_asked();  // a large file would keep a stopped run waiting
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(out.room(), to - from));
        // A pair split by the chunk's end is swapped whole.
        wanted += wanted % unit;
        const std::size_t got = in.copy_out(from, out.tail(), wanted);
        if (got < wanted && to != UINT64_MAX) file_changed_underneath();
        if (got == 0) break;
        if (swap_pairs) swap_pairs_in_place(out.tail(), got);
        out.add(got);
        from += got;
    }
    return from - start;
}

// A plain raster, read again through the library from the file's own
// stream: read from a file, rather than from the window's stream, which the
// library cannot tell from a pipe, its rows go out without a write for each.
// Written after the bytes before its first sample, which have gone out as
// they were.
void write_plain_raster(std::FILE *in, const image_span &image, std::FILE *out, chunked_copy &copy) {
    copy.hand_to_stream();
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
    if (image.start + from.offset != image.end) file_changed_underneath();
    copy.written_through_stream(to.offset);
}

// A buffer as large as the window's blocks for what goes through the stream
// (the library's plain rasters; on Windows, every byte), so that a small file
// goes out in one write. Allowed only before the stream's first use; it
// outlives every copy, which may be closed unwritten after a failure.
std::FILE *buffered(std::FILE *out) {
    static const std::unique_ptr<char[]> buffer(new char[file_window::default_block]);
    if (std::setvbuf(out, buffer.get(), _IOFBF, file_window::default_block) != 0) copy_write_failed(errno);
    return out;
}

}  // namespace

copy_writer::copy_writer(file_window &in, std::FILE *out) : in_(in), out_(buffered(out)), copy_(out, in.block_size()) {}

void copy_writer::copy_up_to(std::uint64_t to) {
    (void)copy_bytes(in_, done_, to, copy_, false);
    done_ = to;
}

void copy_writer::flip(const image_span &span) {
    copy_up_to(span.raster);
    // A raw raster is swapped where it lies.
    if (span.plain)
        write_plain_raster(in_.file(), span, out_, copy_);
    else
        (void)copy_bytes(in_, span.raster, span.end, copy_, span.two_byte);
    done_ = span.end;
}

void copy_writer::begin_raster(const image_span &span) {
    copy_up_to(span.raster);
    raster_start_ = copy_.position();
}

void copy_writer::add_run(std::size_t count, bool swap) {
    if (swap) swap_pairs_in_place(copy_.tail(), count);
    copy_.add(count);
    done_ += count;
}

void copy_writer::add_bytes(const unsigned char *bytes, std::size_t count, bool swap) {
    while (count != 0) {
        // Pairs stay whole: a run of an even count takes one byte past room().
        std::size_t now = std::min(count, copy_.room());
        now += now % 2 != 0 && now < count ? 1 : 0;
        std::memcpy(copy_.tail(), bytes, now);
        add_run(now, swap);
        bytes += now;
        count -= now;
    }
}

void copy_writer::end_raster(const image_span &span, bool flip, bool runs_swapped) {
    if (flip == runs_swapped) return;
    copy_.rewind_to(raster_start_);
    done_ = span.raster;
    if (flip) this->flip(span);
}

std::uint64_t copy_writer::finish() {
    copy_up_to(UINT64_MAX);
    copy_.finish();
    return copy_.position();
}

namespace {

// Where the plan could not keep the spans of the images to flip, the file
// is walked again through the library to find them.
class walking_rewriter final : public image_visitor {
public:
    walking_rewriter(file_window &in, const file_plan &plan, std::FILE *out) : plan_(plan), rewrite_(in, out) {}

    // The walk reads or passes over the rows.
    void read_rows(stream_desc & /*desc*/, const image_span &span) override {
        if (span.index >= plan_.images) file_changed_underneath();
    }

    void done(const image_span &span) override {
        if (plan_.flips[span.index]) rewrite_.flip(span);
    }

    std::uint64_t finish(std::uint64_t images) {
        if (images != plan_.images) file_changed_underneath();
        return rewrite_.finish();
    }

private:
    const file_plan &plan_;
    copy_writer rewrite_;
};

}  // namespace

std::uint64_t write_fixed(file_window &in, const file_plan &plan, std::FILE *out) {
    if (plan.spans_kept) {
        // What the first pass found, copied and swapped from the window
        // without decoding a row; a file changed since is caught by the
        // size and state checks before the rename.
        copy_writer rewrite(in, out);
        for (const image_span &span : plan.spans) rewrite.flip(span);
        return rewrite.finish();
    }
    walking_rewriter visitor(in, plan, out);
    return visitor.finish(walk_images(in, plan.size, visitor));
}

}  // namespace sampflip::fix
