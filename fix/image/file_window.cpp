#include "file_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fix_failure.h"
#include "system/image_io.h"

namespace sampflip::fix {

file_window::file_window(std::FILE *file, std::size_t block)
    : file_window(
          system::descriptor_of(file), [file] { return file; }, block) {}

file_window::file_window(int descriptor, std::function<std::FILE *()> file, std::size_t block)
    : descriptor_(descriptor), open_file_(std::move(file)), block_size_(block), block_(new unsigned char[block]) {
    // Where the system cannot read at an offset (pread), every read goes
    // through the file's stream.
    if (!system::reads_at_offset()) (void)this->file();
    stream_ = system::open_window_stream(*this, stream_buffer_);
}

file_window::~file_window() {
    if (stream_ != nullptr) (void)std::fclose(stream_);
}

std::FILE *file_window::file() {
    if (file_ == nullptr) file_ = open_file_();
    return file_;
}

std::size_t file_window::read_at(std::uint64_t offset, unsigned char *into, std::size_t size) const {
    return system::read_at(descriptor_, file_, offset, into, size);
}

std::span<const unsigned char> file_window::from(std::uint64_t offset, std::size_t at_least) {
    // Past the end that the last read found, nothing is read again: a file
    // that grows meanwhile is caught by the checks before its rename.
    if ((offset < base_ || offset + at_least > base_ + in_window_) && offset < known_end_) {
        in_window_ = 0;  // forgotten first, in case the read fails
        base_ = offset;
        in_window_ = read_at(offset, block_.get(), block_size_);
        if (in_window_ < block_size_) known_end_ = offset + in_window_;
    }
    if (offset < base_ || offset > base_ + in_window_) return {};
    const auto skip = static_cast<std::size_t>(offset - base_);
    return {block_.get() + skip, in_window_ - skip};
}

std::span<const unsigned char> file_window::in_window_from(std::uint64_t offset) const {
    if (offset < base_ || offset >= base_ + in_window_) return {};
    const auto skip = static_cast<std::size_t>(offset - base_);
    return {block_.get() + skip, in_window_ - skip};
}

std::size_t file_window::read_into(std::uint64_t offset, unsigned char *into, std::size_t size) {
    std::size_t got = 0;
    while (got < size && offset + got < known_end_) {
        const std::size_t now = read_at(offset + got, into + got, size - got);
        if (now == 0) known_end_ = offset + got;
        got += now;
    }
    return got;
}

std::size_t file_window::copy_out(std::uint64_t offset, unsigned char *into, std::size_t size) {
    std::size_t got = 0;
    if (size >= block_size_) {
        // What the window has of a long run is copied from it, and the rest
        // read straight: a block read into the window for the run's last few
        // bytes would take in the start of the next run, which would then be
        // copied through the window too, and so on to the raster's end.
        const auto bytes = in_window_from(offset);
        got = std::min(size, bytes.size());
        if (got != 0) std::memcpy(into, bytes.data(), got);
        return got + read_into(offset + got, into + got, size - got);
    }
    while (got < size) {
        const auto bytes = from(offset + got);
        if (bytes.empty()) break;
        const std::size_t now = std::min(size - got, bytes.size());
        std::memcpy(into + got, bytes.data(), now);
        got += now;
    }
    return got;
}

std::size_t file_window::read_for_stream(char *into, std::size_t size) {
    std::size_t got = 0;
    // A read as large as a block goes straight where it is wanted.
    if (size >= block_size_ && (stream_position < base_ || stream_position >= base_ + in_window_) &&
        stream_position < known_end_) {
        got = read_at(stream_position, reinterpret_cast<unsigned char *>(into), size);
    } else {
        const auto bytes = from(stream_position);
        got = std::min(size, bytes.size());
        if (got != 0) std::memcpy(into, bytes.data(), got);  // none in the window past the end
    }
    stream_position += got;
    return got;
}

std::uint64_t past_gap(file_window &window, std::uint64_t offset, bool comments) {
    bool in_comment = false;
    for (auto bytes = window.from(offset); !bytes.empty(); bytes = window.from(offset)) {
        for (const unsigned char byte : bytes) {
            if (in_comment) {
                in_comment = byte != '\n' && byte != '\r';
            } else if (comments && byte == '#') {
                in_comment = true;
            } else if (!(byte == ' ' || (byte >= '\t' && byte <= '\r'))) {
                return offset;
            }
            ++offset;
        }
    }
    return offset;
}

}  // namespace sampflip::fix
