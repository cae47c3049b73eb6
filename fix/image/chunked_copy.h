// The new copy's bytes, gathered in memory a chunk at a time and written a
// whole chunk at a time.
#ifndef SAMPFLIP_FIX_CHUNKED_COPY_H
#define SAMPFLIP_FIX_CHUNKED_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sampflip::fix {

// Chunks go out at offsets that are multiples of their size, so that no write
// covers part of a page that another also writes. On POSIX systems a chunk
// goes straight to the copy's descriptor rather than through the stream's
// buffer; what the library writes itself (a plain raster) goes through the
// stream, which is flushed before the next chunk. A chunk as large as the
// window's block stays in the processor's cache from the read through the
// swap to the write: chunks of 1 MiB measured no faster, and of 4 MiB slower.
// A failed write throws copy_failure.
class chunked_copy {
public:
    chunked_copy(std::FILE *out, std::size_t chunk);

    // Where the next bytes go, and how many fit before the chunk's end.
    [[nodiscard]] unsigned char *tail() { return buffer_ + gathered_; }
    [[nodiscard]] std::size_t room() const { return chunk_ - static_cast<std::size_t>((start_ + gathered_) % chunk_); }
    // The copy's offset of the next byte.
    [[nodiscard]] std::uint64_t position() const { return start_ + gathered_; }

    // Takes `count` bytes put at tail(): at most room(), or one more, which
    // lies past the chunk's end (the second byte of a pair that it splits)
    // and begins the next chunk.
    void add(std::size_t count);

    // Before the library writes to the stream itself, and after, with the
    // number of bytes it wrote.
    void hand_to_stream();
    void written_through_stream(std::uint64_t count) { start_ += count; }

    // Goes back to `offset`, at or before position(), to write the bytes from
    // there again: those gathered past it are dropped, those written stay until
    // they are written over.
    void rewind_to(std::uint64_t offset);

    // Writes what is gathered, once every byte is in.
    void finish() { write_gathered(false); }

private:
    // `whole` when the chunk is full.
    void write_gathered(bool whole);

    std::FILE *out_;
    std::size_t chunk_;
    unsigned char *buffer_;
    std::uint64_t start_ = 0;  // the copy's offset of buffer_[0]
    std::size_t gathered_ = 0;
    bool stream_holds_bytes_ = false;  // in its buffer, which go before the next chunk
};

}  // namespace sampflip::fix

#endif
