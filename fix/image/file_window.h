// The bytes of a file being fixed, read a large block at a time at the
// offset asked for, so that a file of many small images costs a read per
// block rather than several system calls per image, and a small file is read
// once for both of the fix's passes.
#ifndef SAMPFLIP_FIX_FILE_WINDOW_H
#define SAMPFLIP_FIX_FILE_WINDOW_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>

namespace sampflip::fix {

class file_window {
public:
    // As large as the library's own reads: a file up to this size is read
    // once.
    static constexpr std::size_t default_block = std::size_t{1} << 18;

    // Reads `file`, which stays open and is read only through this window
    // meanwhile, `block` bytes at a time (at least 2). Its own position is
    // left as it stands where the system reads at an offset (pread);
    // elsewhere it is moved.
    explicit file_window(std::FILE *file, std::size_t block = default_block);
    // The same for the file open as `descriptor`, whose stream `file` gives
    // when one is first wanted: where the system reads at an offset, only for
    // the library to read a plain raster from.
    file_window(int descriptor, std::function<std::FILE *()> file, std::size_t block = default_block);
    ~file_window();
    file_window(const file_window &) = delete;
    file_window &operator=(const file_window &) = delete;

    // The window's bytes from `offset` on, at least `at_least` of them unless
    // the file ends first, read when it lacks them: empty at the file's end,
    // as it is when they are read. Valid until the next call. A read error
    // fails.
    std::span<const unsigned char> from(std::uint64_t offset, std::size_t at_least = 1);
    // What from() would give without reading: empty where the window lacks them.
    [[nodiscard]] std::span<const unsigned char> in_window_from(std::uint64_t offset) const;
    // Reads up to `size` bytes from `offset` on straight into `into`, past
    // the window, whose bytes stay as they are: fewer only where the file
    // ends, and none past the end that a read found. A read error fails.
    std::size_t read_into(std::uint64_t offset, unsigned char *into, std::size_t size);
    // Copies up to `size` bytes from `offset` on to `into`, fewer only where
    // the file ends: a run as long as a block is read straight there, past
    // the window (but for what the window has of it already), so that its
    // bytes are copied once; a shorter one comes through the window, so that
    // a file of many small images costs a read per block, not one per image.
    std::size_t copy_out(std::uint64_t offset, unsigned char *into, std::size_t size);
    [[nodiscard]] std::size_t block_size() const { return block_size_; }

    // A stream over the same bytes for the library to read images from: a
    // memory-backed stream on glibc, where seeking it costs no system call,
    // and the file's own stream elsewhere. Seek it before each use.
    [[nodiscard]] std::FILE *stream() { return stream_ != nullptr ? stream_ : file(); }
    // The file's own stream, which the library reads through the file's
    // descriptor where it can. Seek it before each use.
    [[nodiscard]] std::FILE *file();

    // Copies up to `size` bytes at the stream's position for its reads.
    std::size_t read_for_stream(char *into, std::size_t size);
    std::uint64_t stream_position = 0;

private:
    std::size_t read_at(std::uint64_t offset, unsigned char *into, std::size_t size) const;

    int descriptor_;
    std::function<std::FILE *()> open_file_;
    std::FILE *file_ = nullptr;              // once open_file_ has given it
    std::unique_ptr<char[]> stream_buffer_;  // outlives stream_, closed first
    std::FILE *stream_ = nullptr;
    std::size_t block_size_;
    std::unique_ptr<unsigned char[]> block_;
    std::uint64_t base_ = 0;  // the file offset of block_[0]
    std::size_t in_window_ = 0;
    std::uint64_t known_end_ = UINT64_MAX;  // where a read found the file's end
};

// The offset of the first byte at or after `offset` that is neither white
// space nor, when `comments`, part of a comment ('#' through the next CR or
// LF); the file's end when there is none.
std::uint64_t past_gap(file_window &window, std::uint64_t offset, bool comments);

}  // namespace sampflip::fix

#endif
