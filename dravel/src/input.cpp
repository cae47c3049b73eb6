#include "input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"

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
        fail("input ends in row %u of %u after %zu of its %zu bytes (byte offset %llu)", desc.next_row + 1, desc.rows,
             got, count, static_cast<unsigned long long>(desc.offset + got));
    const unsigned char *bytes = source.data();
    source.consume(count);
    desc.offset += count;
    return bytes;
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
