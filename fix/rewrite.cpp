#include "rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sampflip::fix {
namespace {

using guess::owned_row;

[[noreturn]] void changed_underneath() {
    throw fix_failure("the file changed while it was being read; it is left as it stands");
}

void put(std::FILE *out, const unsigned char *bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, out) != count) fail_with_errno("cannot write the new copy", pm_write_error(out));
}

// The new copy's bytes, gathered in memory a chunk at a time and written a
// whole chunk at a time, at offsets that are multiples of its size, so that
// no write covers part of a page that another also writes. On POSIX systems
// a chunk goes straight to the copy's descriptor rather than through the
// stream's buffer; what the library writes itself (a plain raster) goes
// through the stream, which is flushed before the next chunk. A chunk as
// large as the window's block stays in the processor's cache from the read
// through the swap to the write: chunks of 1 MiB measured no faster, and of
// 4 MiB slower.
class chunked_copy {
public:
    chunked_copy(std::FILE *out, std::size_t chunk) : out_(out), chunk_(chunk), buffer_(buffer_for(chunk)) {}

    // Where the next bytes go, and how many fit before the chunk's end.
    [[nodiscard]] unsigned char *tail() { return buffer_ + held_; }
    [[nodiscard]] std::size_t room() const { return chunk_ - static_cast<std::size_t>((start_ + held_) % chunk_); }

    // Takes `count` bytes put at tail(): at most room(), or one more, which
    // lies past the chunk's end (the second byte of a pair that it splits)
    // and begins the next chunk.
    void add(std::size_t count) {
        const std::size_t fits = room();
        if (count < fits) {
            held_ += count;
            return;
        }
        held_ += fits;
        const unsigned char past_the_end = buffer_[held_];
        write_held(true);
        if (count > fits) {
            buffer_[0] = past_the_end;
            held_ = 1;
        }
    }

    // Before the library writes to the stream itself, and after, with the
    // number of bytes it wrote.
    void hand_to_stream() {
        put(out_, buffer_, held_);
        start_ += held_;
        held_ = 0;
        stream_holds_bytes_ = true;
    }
    void written_through_stream(std::uint64_t count) { start_ += count; }

    // Writes what is held, once every byte is in.
    void finish() { write_held(false); }

private:
    // One buffer, kept from file to file, a byte longer than the chunk.
    static unsigned char *buffer_for(std::size_t chunk) {
        static std::vector<unsigned char> buffer;
        if (buffer.size() < chunk + 1) buffer.resize(chunk + 1);
        return buffer.data();
    }

    // `whole` when the chunk is full.
    void write_held(bool whole) {
        if (held_ == 0) return;
#ifdef _WIN32
        (void)whole;
        put(out_, buffer_, held_);
#else
        // The last bytes of a copy whose stream holds some join them there,
        // for the one write that the copy's flush makes.
        if (!whole && stream_holds_bytes_) {
            put(out_, buffer_, held_);
        } else {
            if (stream_holds_bytes_ && std::fflush(out_) != 0)
                fail_with_errno("cannot write the new copy", pm_write_error(out_));
            stream_holds_bytes_ = false;
            write_straight();
        }
#endif
        start_ += held_;
        held_ = 0;
    }

#ifndef _WIN32
    void write_straight() {
        for (std::size_t done = 0; done < held_;) {
            const ssize_t now = ::write(fileno(out_), buffer_ + done, held_ - done);
            if (now < 0 && errno == EINTR) continue;
            if (now <= 0) fail_with_errno("cannot write the new copy", now < 0 ? errno : 0);
            done += static_cast<std::size_t>(now);
        }
    }
#endif

    std::FILE *out_;
    std::size_t chunk_;
    unsigned char *buffer_;
    std::uint64_t start_ = 0;  // the copy's offset of buffer_[0]
    std::size_t held_ = 0;
    bool stream_holds_bytes_ = false;  // in its buffer, which go before the next chunk
};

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
        unsigned char *into = out.tail();
        std::size_t got = 0;
        if (wanted >= in.block_size() && in.held_from(from).empty()) {
            // A long run is read straight into the chunk, past the window,
            // and swapped where it lies: its bytes are copied once in and once
            // out. A short one comes through the window, so that a file of
            // many small images costs a read per block, not one per image.
            got = in.read_into(from, into, wanted);
            if (got < wanted && to != UINT64_MAX) changed_underneath();
            if (swap_pairs) swap_pairs_in_place(into, got);
        } else {
            const auto held = in.from(from, unit);
            if (held.size() < unit) {
                if (to != UINT64_MAX) changed_underneath();
                break;
            }
            got = std::min(wanted, held.size());
            got -= got % unit;
            if (swap_pairs)
                swap_pairs_into(held.data(), got, into);
            else
                std::memcpy(into, held.data(), got);
        }
        if (got == 0) break;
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
std::uint64_t write_plain_raster(std::FILE *in, const image_span &image, std::FILE *out, chunked_copy &copy) {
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
    if (image.start + from.offset != image.end) changed_underneath();
    copy.written_through_stream(to.offset);
    return to.offset;
}

// Writes the file's bytes, each image to flip with its raster swapped, one
// image at a time in the file's order.
class rewriter {
public:
    rewriter(file_window &in, std::FILE *out) : in_(in), out_(out), copy_(out, in.block_size()) {}

    // The bytes since the last image flipped, then `span`'s header as it is
    // and its raster flipped.
    void flip(const image_span &span) {
        written_ += copy_bytes(in_, done_, span.raster, copy_, false);
        // A raw raster is swapped where it lies.
        if (span.plain)
            written_ += write_plain_raster(in_.file(), span, out_, copy_);
        else
            written_ += copy_bytes(in_, span.raster, span.end, copy_, span.two_byte);
        done_ = span.end;
    }

    // Whatever follows the last flipped image, to the file's end as it is
    // now: bytes that another writer added are caught before the rename.
    std::uint64_t finish() {
        written_ += copy_bytes(in_, done_, UINT64_MAX, copy_, false);
        copy_.finish();
        return written_;
    }

private:
    file_window &in_;
    std::FILE *out_;
    chunked_copy copy_;
    std::uint64_t done_ = 0;  // the first byte of the file not yet written
    std::uint64_t written_ = 0;
};

// Where the plan could not keep the spans of the images to flip, the file
// is walked again through the library to find them.
class walking_rewriter final : public image_visitor {
public:
    walking_rewriter(file_window &in, const file_plan &plan, std::FILE *out) : plan_(plan), rewrite_(in, out) {}

    // The walk reads or passes over the rows.
    void read_rows(stream_desc & /*desc*/, const image_span &span) override {
        if (span.index >= plan_.images) changed_underneath();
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
    // A buffer as large as the window's blocks for what goes through the
    // stream (the library's plain rasters; on Windows, every byte), so that
    // a small file goes out in one write. Allowed only before the stream's
    // first use; it outlives every copy, which may be closed unwritten after
    // a failure.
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
