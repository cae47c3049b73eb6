// The library's own buffering of an output stream: rows gather in one large
// buffer and go to the system in few writes, and a failed write can name the
// first row that did not get out.
#ifndef DRAVEL_BYTE_SINK_H
#define DRAVEL_BYTE_SINK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace dravel {

class byte_sink {
public:
    // The sink that writes `file`, made on first use.
    static byte_sink &of(std::FILE *file);

    // As `of`, for the start of an image: a sink left over from a closed
    // stream whose address this one reuses is replaced, not written to.
    static byte_sink &for_new_image(std::FILE *file);

    // After a failure, when the caller may abandon its streams: what every
    // sink holds goes out as far as it can, and the sinks are forgotten.
    static void release_all();

    // The sink of `file` if the library writes it, else nullptr.
    static byte_sink *find(std::FILE *file);

    // Hands every sink's waiting bytes to the system; a failure fails.
    static void flush_all();

    // Hands the waiting bytes of `file`'s sink, if it has one, to the system,
    // then flushes the stream itself. Returns 0 or the error number of the
    // write that failed; for the check at exit, where failing is too late.
    static int flush_quietly(std::FILE *file);

    // Starts an image of `rows` rows that take `row_bytes` each (0: rows of
    // varying length). Whatever the caller wrote through stdio goes out first.
    void begin_image(std::uint32_t rows, std::size_t row_bytes);
    // Marks the end of the header, and then of row `row` (counted from 0).
    void end_header();
    void end_row(std::uint32_t row);

    // Room for `count` bytes in the buffer, or nullptr when they do not fit in
    // it; what is put there counts once committed.
    unsigned char *room(std::size_t count);
    void commit(std::size_t count) { used_ += count; }

    void write(const void *bytes, std::size_t count);
    void flush();
    // Whether bytes wait in the sink, or in stdio's buffer after it.
    [[nodiscard]] bool waiting() const { return descriptor_ >= 0 ? used_ != 0 : handed_over_ != flushed_; }

    byte_sink(std::FILE *file, int descriptor);
    ~byte_sink();
    byte_sink(const byte_sink &) = delete;
    byte_sink &operator=(const byte_sink &) = delete;

private:
    static byte_sink &lookup(std::FILE *file);
    bool same_stream(std::FILE *file) const;
    int hand_over(const unsigned char *bytes, std::size_t count);
    // Hands the buffer, if any, to the system; returns 0 or the error number.
    int write_out();
    [[noreturn]] void write_failed(std::uint64_t at, int error);

    std::FILE *file_;
    int descriptor_;  // -1: the stream is written through stdio
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;

    // Where the image stands, in bytes from its first: what the system has
    // (or stdio, for a stream written through it), and where rows end.
    std::uint64_t handed_over_ = 0;
    std::uint64_t flushed_ = 0;  // through stdio: what a flush has confirmed
    std::uint64_t header_bytes_ = 0;
    bool in_header_ = true;
    std::uint32_t rows_ = 0;
    std::size_t row_bytes_ = 0;
    std::vector<std::uint64_t> row_ends_;  // of rows not yet handed over, when their lengths vary
    std::uint32_t first_row_in_ends_ = 0;
};

}  // namespace dravel

#endif
