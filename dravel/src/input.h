// Byte-level reading of an input stream, with the position kept for messages.
#ifndef DRAVEL_INPUT_H
#define DRAVEL_INPUT_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "byte_source.h"
#include "dravel.h"

namespace dravel {

// The next byte of the stream, or EOF at its end. A read error fails.
int next_byte_after_refill(stream_desc &desc);
inline int next_byte(stream_desc &desc) {
    byte_source &source = byte_source::of(desc.stream);
    if (source.available() == 0) return next_byte_after_refill(desc);
    const int byte = *source.data();
    source.consume(1);
    ++desc.offset;
    return byte;
}

// Puts back the byte just read (not EOF), so that the next read returns it.
inline void put_back(stream_desc &desc, int /*byte*/) {
    byte_source::of(desc.stream).unconsume(1);
    --desc.offset;
}

// Takes the `count` bytes of row `next_row`; the input may not end first.
// They stay valid until the stream is read again.
const unsigned char *take_row_bytes(stream_desc &desc, std::size_t count);

// After an image's last byte. The white space and comments after a plain
// image's last sample belong to the image, so they are consumed, up to the
// next image's magic number; but only as far as they are held (a comment
// through its line end) or the input is a regular file, since a terminal or a
// pipe kept open must not hold back an image that is complete. Then the stream
// is handed back (byte_source::end_image).
void end_image(stream_desc &desc);

inline bool is_space(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

inline bool is_digit(int byte) { return byte >= '0' && byte <= '9'; }

// A run of characters other than white space and '#', as read from a header
// or a plain raster. Only its first characters are kept, for messages; its
// value is judged over all of them, so that no length of leading zeros
// changes what it means.
struct token {
    static constexpr std::size_t kept = 40;
    char text[kept + 1] = {};
    std::size_t length = 0;    // of the kept text; 0 when the stream ended first
    std::uint64_t offset = 0;  // of its first byte in the stream
    bool digits_only = true;
    std::uint64_t value = 0;  // of the digits, saturated as decimal_value's
    bool ended_by_comment = false;
    [[nodiscard]] std::string_view view() const { return {text, length}; }
};

// Skips white space and comments, reads one token, and consumes the single
// white-space character that ends it. A comment that ends it is left unread
// (ended_by_comment), for whatever reads next to skip.
token read_token(stream_desc &desc);

// Skips white space and comments; returns the first other byte, or EOF.
int skip_space_and_comments(stream_desc &desc);

// Skips comments only; returns the first other byte, consumed, or EOF.
int skip_comments(stream_desc &desc);

// The value of a decimal number written as a token: nullopt unless it is
// digits only; values past 32 bits come back as UINT32_MAX + 1.
std::optional<std::uint64_t> decimal_value(const token &number);
std::optional<std::uint64_t> decimal_value(std::string_view digits);

}  // namespace dravel

#endif
