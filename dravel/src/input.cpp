#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"

namespace dravel {

void check_read_error(const stream_desc &desc) {
    if (std::ferror(desc.stream))
        fail("cannot read input at byte offset %llu: %s", static_cast<unsigned long long>(desc.offset),
             errno != 0 ? std::strerror(errno) : "read error");
}

int next_byte(stream_desc &desc) {
    errno = 0;
    const int byte = std::getc(desc.stream);
    if (byte == EOF) {
        check_read_error(desc);
        return EOF;
    }
    ++desc.offset;
    return byte;
}

void put_back(stream_desc &desc, int byte) {
    std::ungetc(byte, desc.stream);
    --desc.offset;
}

void read_row_bytes(stream_desc &desc, unsigned char *bytes, std::size_t count) {
    errno = 0;
    const std::size_t got = std::fread(bytes, 1, count, desc.stream);
    desc.offset += got;
    if (got == count) return;
    check_read_error(desc);
    fail("input ends in row %u of %u after %zu of its %zu bytes (byte offset %llu)", desc.next_row + 1, desc.rows, got,
         count, static_cast<unsigned long long>(desc.offset));
}

namespace {

// A comment runs through the next CR or LF, so that files with any of the
// three line endings read alike.
void skip_comment(stream_desc &desc) {
    int byte;
    do byte = next_byte(desc);
    while (byte != '\n' && byte != '\r' && byte != EOF);
}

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
    if (byte == '#') {
        skip_comment(desc);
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
