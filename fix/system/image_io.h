// The reads of a file's window and the writes of its new copy where the
// systems differ: posix/image_io.cpp, with posix/window_stream_glibc.cpp
// (fopencookie) where glibc is or posix/window_stream_none.cpp elsewhere, and
// windows/image_io.cpp, chosen by CMake.
#ifndef SAMPFLIP_FIX_SYSTEM_IMAGE_IO_H
#define SAMPFLIP_FIX_SYSTEM_IMAGE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace sampflip::fix {
class file_window;
}

namespace sampflip::fix::system {

// fileno, or _fileno on Windows.
int descriptor_of(std::FILE *file);

// Whether read_at reads at an offset without moving the file's position
// (pread); where it does not, it reads through the file's stream, which is
// then opened first.
bool reads_at_offset();

// Up to `size` bytes from `offset` on into `into`, fewer only at the file's
// end: pread on `descriptor`, or a seek and fread on `file` where
// reads_at_offset() is false. A read error fails.
std::size_t read_at(int descriptor, std::FILE *file, std::uint64_t offset, unsigned char *into, std::size_t size);

// A stream over `window`'s bytes for the library to read images from, with
// `buffer` as its buffer (which must outlive it), or nullptr where the
// system has none: fopencookie on glibc, whose seeks cost no system call.
std::FILE *open_window_stream(file_window &window, std::unique_ptr<char[]> &buffer);

// Writes a whole chunk of the copy open as `out` after what its stream
// holds (`stream_holds_bytes`): write(2) straight to its descriptor, one
// call a chunk, or through the stream on Windows. Throws copy_failure.
void write_chunk(std::FILE *out, const unsigned char *bytes, std::size_t count, bool stream_holds_bytes);

// Moves the copy open as `out`, its stream flushed, back to `offset`, where
// the next chunk or the stream's next flush writes. Throws copy_failure.
void move_copy_to(std::FILE *out, std::uint64_t offset);

}  // namespace sampflip::fix::system

#endif
