#include "chunked_copy.h"

#include <cerrno>
#include <vector>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "page_aligned.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sampflip::fix {
namespace {

void put(std::FILE *out, const unsigned char *bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, out) != count) copy_write_failed(pm_write_error(out));
}

// One buffer, kept from file to file, a byte longer than the chunk.
// It starts a page, as its chunks start at multiples of its size in the
// copy, and so in the file for a raw raster read straight into it.
unsigned char *buffer_for(std::size_t chunk) {
    static std::vector<unsigned char> buffer;
    return page_aligned(buffer, chunk + 1);
}

}  // namespace

chunked_copy::chunked_copy(std::FILE *out, std::size_t chunk) : out_(out), chunk_(chunk), buffer_(buffer_for(chunk)) {}

void chunked_copy::add(std::size_t count) {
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

void chunked_copy::hand_to_stream() {
    put(out_, buffer_, held_);
    start_ += held_;
    held_ = 0;
    stream_holds_bytes_ = true;
}

void chunked_copy::rewind_to(std::uint64_t offset) {
    if (offset >= start_) {
        held_ = static_cast<std::size_t>(offset - start_);
        return;
    }
    held_ = 0;
    // What the stream holds goes where it belongs before the copy's offset
    // moves back.
    if (std::fflush(out_) != 0) copy_write_failed(pm_write_error(out_));
    stream_holds_bytes_ = false;
#ifdef _WIN32
    // Every byte goes through the stream here, which the seek moves.
    try {
        seek_to(out_, offset);
    } catch (const fix_failure &failure) {
        throw copy_failure(failure.what());
    }
#else
    // Not fseeko, which leaves the stream believing in an offset that the
    // chunks written past it have moved: lseek, where the next chunk, or
    // the stream's next flush, writes.
    if (lseek(fileno(out_), static_cast<off_t>(offset), SEEK_SET) < 0) copy_write_failed(errno);
#endif
    start_ = offset;
}

void chunked_copy::write_held(bool whole) {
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
        if (stream_holds_bytes_ && std::fflush(out_) != 0) copy_write_failed(pm_write_error(out_));
        stream_holds_bytes_ = false;
        write_straight();
    }
#endif
    start_ += held_;
    held_ = 0;
}

void chunked_copy::write_straight() {
#ifndef _WIN32
    for (std::size_t done = 0; done < held_;) {
        const ssize_t now = ::write(fileno(out_), buffer_ + done, held_ - done);
        if (now < 0 && errno == EINTR) continue;
        if (now <= 0) copy_write_failed(now < 0 ? errno : 0);
        done += static_cast<std::size_t>(now);
    }
#endif
}

}  // namespace sampflip::fix
