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

void skip_comment(stream_desc &desc) {
    int byte;
    do byte = next_byte(desc);
    while (byte != '\n' && byte != EOF);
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

token read_token(stream_desc &desc) {
    token word;
    int byte = skip_space_and_comments(desc);
    word.offset = desc.offset - 1;
    while (byte != EOF && !is_space(byte) && byte != '#') {
        if (word.length < token::kept)
            word.text[word.length++] = static_cast<char>(byte);
        else
            word.truncated = true;
        byte = next_byte(desc);
    }
    if (byte == '#') skip_comment(desc);
    return word;
}

std::optional<std::uint64_t> decimal_value(std::string_view digits) {
    constexpr std::uint64_t too_large = std::uint64_t{UINT32_MAX} + 1;
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), too_large);
    }
    return value;
}

std::optional<std::uint64_t> decimal_value(const token &number) {
    auto value = decimal_value(number.view());
    if (value && number.truncated) value = std::uint64_t{UINT32_MAX} + 1;
    return value;
}

}  // namespace dravel
