// The library's own buffering of an input stream. It knows exactly which
// bytes it holds, so that it can tell whether the next row is there without
// asking the system, hand out rows without copying them, and say how much a
// regular file still holds.
#ifndef DRAVEL_BYTE_SOURCE_H
#define DRAVEL_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace dravel {

class byte_source {
public:
    // The source that reads `file`, made on first use. A stream that the
    // library has not read before is taken over as it stands: the bytes its
    // own buffer already holds come first.
    static byte_source &of(std::FILE *file) {
        if (file == cached_file_) return *cached_;
        return lookup(file);
    }

    // As `of`, for the start of an image: a source left over from another
    // stream that reused this stream's address or descriptor is dropped.
    static byte_source &for_new_image(std::FILE *file);

    // After a failure, when the caller may abandon its streams: every source
    // is forgotten with what it read ahead.
    static void release_all();

    // The source of `file` if the library reads it, else nullptr.
    static byte_source *find(std::FILE *file);

    // After the last byte of an image: a seekable input is moved back to the
    // first byte not consumed, so that nothing past the image is used up.
    // Read-ahead of an unseekable one is kept for the next image, which is
    // told by `take_space_may_lead` that white space or comments belonging to
    // this image may still come first.
    static void end_image(std::FILE *file, bool space_may_follow);

    // Whether the previous image on this stream may have left white space or
    // comments of its own unread, which the next image's reader must skip.
    // Asking forgets.
    bool take_space_may_lead() { return std::exchange(space_may_lead_, false); }

    // Whether a read never waits: the input is a regular file.
    [[nodiscard]] bool never_waits() const { return regular_; }

    [[nodiscard]] const unsigned char *data() const { return buffer_.get() + begin_; }
    [[nodiscard]] std::size_t available() const { return end_ - begin_; }
    void consume(std::size_t count) { begin_ += count; }
    // Gives back bytes just consumed; they are still in the buffer.
    void unconsume(std::size_t count) { begin_ -= count; }

    // Reads until `count` bytes are available or the input ends, and returns
    // how many are. `offset` is the stream offset of data(), for messages.
    // Before any read that could wait, output that the library holds is
    // handed to the system, so that a pipeline never stalls on it.
    std::size_t fill(std::size_t count, std::uint64_t offset);

    // The bytes from data() to the end of the input, when the input is a
    // regular file; nullopt when that cannot be known.
    [[nodiscard]] std::optional<std::uint64_t> bytes_left() const;

    byte_source(std::FILE *file, int descriptor);
    ~byte_source();
    byte_source(const byte_source &) = delete;
    byte_source &operator=(const byte_source &) = delete;

private:
    static byte_source &lookup(std::FILE *file);
    bool same_stream(std::FILE *file) const;
    void make_room(std::size_t count);
    void read_descriptor(std::uint64_t offset);
    void read_stdio(std::size_t wanted, std::uint64_t offset);
    bool move_back_to_first_unconsumed();

    static inline std::FILE *cached_file_ = nullptr;
    static inline byte_source *cached_ = nullptr;

    std::FILE *file_;
    int descriptor_;  // -1: the stream is read through stdio
    bool regular_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    bool ended_ = false;
    bool space_may_lead_ = false;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace dravel

#endif
