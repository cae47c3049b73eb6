#include "chunked_copy.h"

#include <cerrno>
#include <vector>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "page_aligned.h"
#include "system/image_io.h"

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
        gathered_ += count;
        return;
    }
    gathered_ += fits;
    const unsigned char past_the_end = buffer_[gathered_];
    write_gathered(true);
    if (count > fits) {
        buffer_[0] = past_the_end;
        gathered_ = 1;
    }
}

void chunked_copy::hand_to_stream() {
    put(out_, buffer_, gathered_);
    start_ += gathered_;
    gathered_ = 0;
    stream_holds_bytes_ = true;
}

void chunked_copy::rewind_to(std::uint64_t offset) {
    if (offset >= start_) {
        gathered_ = static_cast<std::size_t>(offset - start_);
        return;
    }
    gathered_ = 0;
    // What the stream holds goes where it belongs before the copy's offset
    // moves back.
    if (std::fflush(out_) != 0) copy_write_failed(pm_write_error(out_));
    stream_holds_bytes_ = false;
    system::move_copy_to(out_, offset);
    start_ = offset;
}

void chunked_copy::write_gathered(bool whole) {
    if (gathered_ == 0) return;
    // The last bytes of a copy whose stream holds some join them there,
    // for the one write that the copy's flush makes.
    if (!whole && stream_holds_bytes_) {
        put(out_, buffer_, gathered_);
    } else {
        system::write_chunk(out_, buffer_, gathered_, stream_holds_bytes_);
        stream_holds_bytes_ = false;
    }
    start_ += gathered_;
    gathered_ = 0;
}

}  // namespace sampflip::fix
