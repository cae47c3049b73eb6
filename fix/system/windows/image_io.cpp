// image_io.h through the file's stream: _fileno, _fseeki64 and fread, fwrite.
#include <cerrno>
#include <cstdio>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "system/image_io.h"

namespace sampflip::fix::system {

int descriptor_of(std::FILE *file) { return _fileno(file); }

// Every read goes through the stream here.
bool reads_at_offset() { return false; }

std::size_t read_at(int /*descriptor*/, std::FILE *file, std::uint64_t offset, unsigned char *into, std::size_t size) {
    seek_to(file, offset);
    const std::size_t got = std::fread(into, 1, size, file);
    if (got < size && std::ferror(file)) fail_with_errno("cannot read the file", errno);
    return got;
}

std::FILE *open_window_stream(file_window & /*window*/, std::unique_ptr<char[]> & /*buffer*/) { return nullptr; }

void write_chunk(std::FILE *out, const unsigned char *bytes, std::size_t count, bool /*stream_holds_bytes*/) {
    // Every byte goes through the stream here, after those it holds.
    if (std::fwrite(bytes, 1, count, out) != count) copy_write_failed(pm_write_error(out));
}

void move_copy_to(std::FILE *out, std::uint64_t offset) {
    // Every byte goes through the stream here, which the seek moves.
    try {
        seek_to(out, offset);
    } catch (const fix_failure &failure) {
        throw copy_failure(failure.what());
    }
}

}  // namespace sampflip::fix::system
