#include "file_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "file_offsets.h"
#include "fix_failure.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sampflip::fix {
namespace {

#ifdef __GLIBC__
// Small: every image of a file is read after a seek, which drops what the
// buffer holds, and a file of many small images would otherwise copy the
// whole buffer for each. The library's large reads pass it by.
constexpr std::size_t stream_buffer_size = std::size_t{1} << 12;

ssize_t read_stream(void *cookie, char *into, std::size_t size) {
    try {
        return static_cast<ssize_t>(static_cast<file_window *>(cookie)->read_for_stream(into, size));
    } catch (const fix_failure &) {
        return -1;  // errno says why; the library reports it
    }
}

int seek_stream(void *cookie, off64_t *offset, int whence) {
    auto *window = static_cast<file_window *>(cookie);
    off64_t to = *offset;
    if (whence == SEEK_CUR)
        to += static_cast<off64_t>(window->stream_position);
    else if (whence != SEEK_SET)
        to = -1;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    window->stream_position = static_cast<std::uint64_t>(to);
    *offset = to;
    return 0;
}
#endif

int descriptor_of(std::FILE *file) {
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

}  // namespace

file_window::file_window(std::FILE *file, std::size_t block)
    : file_window(
          descriptor_of(file), [file] { return file; }, block) {}

file_window::file_window(int descriptor, std::function<std::FILE *()> file, std::size_t block)
    : descriptor_(descriptor), open_file_(std::move(file)), block_size_(block), block_(new unsigned char[block]) {
#ifdef _WIN32
    // Every read goes through it here.
    (void)this->file();
#endif
#ifdef __GLIBC__
    stream_ = fopencookie(this, "rb", cookie_io_functions_t{read_stream, nullptr, seek_stream, nullptr});
    if (stream_ == nullptr) fail_with_errno("cannot read the file", errno);
    // Such a stream hands out what its buffer holds and refills it whole,
    // so a buffer far smaller than a row (or none) costs a call a byte.
    stream_buffer_.reset(new char[stream_buffer_size]);
    (void)std::setvbuf(stream_, stream_buffer_.get(), _IOFBF, stream_buffer_size);
#endif
}

file_window::~file_window() {
    if (stream_ != nullptr) (void)std::fclose(stream_);
}

std::FILE *file_window::file() {
    if (file_ == nullptr) file_ = open_file_();
    return file_;
}

std::size_t file_window::read_at(std::uint64_t offset, unsigned char *into, std::size_t size) const {
    std::size_t got = 0;
#ifdef _WIN32
    seek_to(file_, offset);
    got = std::fread(into, 1, size, file_);
    if (got < size && std::ferror(file_)) fail_with_errno("cannot read the file", errno);
#else
    // A regular file reads short only at its end.
    ssize_t now = 0;
    do now = pread(descriptor_, into, size, static_cast<off_t>(offset));
    while (now < 0 && errno == EINTR);
    if (now < 0) fail_with_errno("cannot read the file", errno);
    got = static_cast<std::size_t>(now);
#endif
    return got;
}

std::span<const unsigned char> file_window::from(std::uint64_t offset, std::size_t at_least) {
    // Past the end that the last read found, nothing is read again: a file
    // that grows meanwhile is caught by the checks before its rename.
    if ((offset < base_ || offset + at_least > base_ + held_) && offset < known_end_) {
        held_ = 0;  // forgotten first, in case the read fails
        base_ = offset;
        held_ = read_at(offset, block_.get(), block_size_);
        if (held_ < block_size_) known_end_ = offset + held_;
    }
    if (offset < base_ || offset > base_ + held_) return {};
    const auto skip = static_cast<std::size_t>(offset - base_);
    return {block_.get() + skip, held_ - skip};
}

std::span<const unsigned char> file_window::held_from(std::uint64_t offset) const {
    if (offset < base_ || offset >= base_ + held_) return {};
    const auto skip = static_cast<std::size_t>(offset - base_);
    return {block_.get() + skip, held_ - skip};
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
        // What the window holds of a long run is copied from it, and the rest
        // read straight: a block read into the window for the run's last few
        // bytes would hold the start of the next run, which would then be
        // copied through the window too, and so on to the raster's end.
        const auto held = held_from(offset);
        got = std::min(size, held.size());
        if (got != 0) std::memcpy(into, held.data(), got);
        return got + read_into(offset + got, into + got, size - got);
    }
    while (got < size) {
        const auto held = from(offset + got);
        if (held.empty()) break;
        const std::size_t now = std::min(size - got, held.size());
        std::memcpy(into + got, held.data(), now);
        got += now;
    }
    return got;
}

std::size_t file_window::read_for_stream(char *into, std::size_t size) {
    std::size_t got = 0;
    // A read as large as a block goes straight where it is wanted.
    if (size >= block_size_ && (stream_position < base_ || stream_position >= base_ + held_) &&
        stream_position < known_end_) {
        got = read_at(stream_position, reinterpret_cast<unsigned char *>(into), size);
    } else {
        const auto held = from(stream_position);
        got = std::min(size, held.size());
        if (got != 0) std::memcpy(into, held.data(), got);  // none held past the end
    }
    stream_position += got;
    return got;
}

std::uint64_t past_gap(file_window &window, std::uint64_t offset, bool comments) {
    bool in_comment = false;
    for (auto held = window.from(offset); !held.empty(); held = window.from(offset)) {
        for (const unsigned char byte : held) {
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
