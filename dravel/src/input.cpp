#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"
#include "row_layout.h"

namespace dravel {

int next_byte_after_refill(stream_desc &desc) {
    byte_source &source = byte_source::of(desc.stream);
    if (source.fill(1, desc.offset) == 0) return EOF;
    const int byte = *source.data();
    source.consume(1);
    ++desc.offset;
    return byte;
}

const unsigned char *take_row_bytes(stream_desc &desc, std::size_t count) {
    byte_source &source = byte_source::of(desc.stream);
    const std::size_t got = source.fill(count, desc.offset);
    if (got < count)
        fail("input ends in row %u of %u after %zu of its %s (byte offset %llu)", desc.next_row + 1, desc.rows, got,
             counted(count, "byte").c_str(), static_cast<unsigned long long>(desc.offset) + got);
    const unsigned char *bytes = source.data();
    source.consume(count);
    desc.offset += count;
    return bytes;
}

namespace {

// A comment runs through the next CR or LF, so that files with any of the
// three line endings read alike.
void skip_comment(stream_desc &desc) {
    int byte;
    do byte = next_byte(desc);
    while (byte != '\n' && byte != '\r' && byte != EOF);
}

// Consumes white space and comments; returns false when the bytes that could
// be read without waiting ran out first, so that more of either may follow.
// From an input that may wait, a comment is taken only whole, through the
// line end that the bytes held show: the rest of it could be long in coming.
bool skip_trailing_space(stream_desc &desc) {
    byte_source &source = byte_source::of(desc.stream);
    for (;;) {
        if (source.available() == 0) {
            if (!source.never_waits()) return false;
            if (source.fill(1, desc.offset) == 0) return true;  // the input's end
        }
        const unsigned char *const held = source.data();
        if (*held == '#') {
            if (source.never_waits()) {
                skip_comment(desc);
                continue;
            }
            const unsigned char *const end = held + source.available();
            const auto *line_end =
                std::find_if(held, end, [](unsigned char byte) { return byte == '\n' || byte == '\r'; });
            if (line_end == end) return false;
            const auto length = static_cast<std::size_t>(line_end - held) + 1;
            source.consume(length);
            desc.offset += length;
            continue;
        }
        if (!is_space(*held)) return true;
        source.consume(1);
        ++desc.offset;
    }
}

}  // namespace

void end_image(stream_desc &desc) {
    const bool space_may_follow = is_plain(desc.format) && !skip_trailing_space(desc);
    byte_source::end_image(desc.stream, space_may_follow);
}

namespace {

constexpr std::uint64_t too_large = std::uint64_t{UINT32_MAX} + 1;

std::uint64_t with_digit(std::uint64_t value, int digit) {
    return std::min(value * 10 + static_cast<unsigned>(digit - '0'), too_large);
}

}  // namespace

int skip_space_and_comments(stream_desc &desc) {
    for (;;) {
        const int byte = next_byte(desc);
        if (byte == '#')
            skip_comment(desc);
        else if (!is_space(byte))
            return byte;
    }
}

int skip_comments(stream_desc &desc) {
    for (;;) {
        const int byte = next_byte(desc);
        if (byte != '#') return byte;
        skip_comment(desc);
    }
}

token read_token(stream_desc &desc) {
    token word;
    int byte = skip_space_and_comments(desc);
    word.offset = desc.offset - 1;
    while (byte != EOF && !is_space(byte) && byte != '#') {
        if (word.length < token::kept) word.text[word.length++] = static_cast<char>(byte);
        if (is_digit(byte))
            word.value = with_digit(word.value, byte);
        else
            word.digits_only = false;
        byte = next_byte(desc);
    }
    // Whoever reads next takes the comment: the end of an image takes it only
    // as far as it has arrived.
    if (byte == '#') {
        put_back(desc, byte);
        word.ended_by_comment = true;
    }
    return word;
}

std::optional<std::uint64_t> decimal_value(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = with_digit(value, c);
    }
    return value;
}

std::optional<std::uint64_t> decimal_value(const token &number) {
    if (number.length == 0 || !number.digits_only) return std::nullopt;
    return number.value;
}

}  // namespace dravel
