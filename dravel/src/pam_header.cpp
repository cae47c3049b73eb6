/*
 * Reads a PAM header, starting after its P7 magic number, line by line into the stream
 * description. Each line loses its indent and is cut at 1024 characters, then split into a keyword
 * and a trimmed value. Number keywords go through set_number, which rejects repeats, non-digits
 * and out-of-range values, and TUPLTYPE lines are joined with single spaces. The loop stops at an
 * ENDHDR line that ends right at its newline, and only then are the four required numbers copied
 * into desc.
 */
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failure.h"
#include "header_read.h"
#include "input.h"

namespace dravel {
namespace {

// Characters kept per line; a longer line fails only once it proves to be neither blank nor a
// comment, so a long comment is allowed.
constexpr std::size_t longest_line = 1024;

struct header_line {
    std::string text;
    bool too_long = false;
};

// Reads one header line without its LF and without the white space that
// starts it; the header may not end inside one. The indent is not kept, so
// that no indent can push a keyword out of the characters kept.
header_line read_line(stream_desc &desc, unsigned number) {
    header_line line;
    for (;;) {
        const int byte = next_byte(desc);
        if (byte == '\n') return line;
        if (byte == EOF) fail("input ends inside the PAM header, in line %u", number);
        // White space is dropped only while nothing is kept yet, so a CR at the start is skipped;
        // white space later in the line is kept, and trimmed removes the trailing part.
        if (line.text.empty() && is_space(byte)) continue;
        if (line.text.size() < longest_line)
            line.text += static_cast<char>(byte);
        else
            line.too_long = true;
    }
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

struct number_field {
    const char *keyword;
    std::uint64_t min;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
};

// decimal_value gives UINT32_MAX + 1 for anything past 32 bits, so a huge WIDTH lands above max
// and fails as out of range rather than wrapping.
void set_number(number_field &field, std::string_view value, unsigned line) {
    if (field.value) fail("PAM header line %u: %s appears a second time", line, field.keyword);
    if (value.empty()) fail("PAM header line %u: %s has no value", line, field.keyword);
    const auto number = decimal_value(value);
    if (!number)
        fail("PAM header line %u: %s value %s is not a decimal number", line, field.keyword, quoted(value).c_str());
    if (*number < field.min || *number > field.max)
        fail("PAM header line %u: %s %s is out of range (%llu to %llu)", line, field.keyword, quoted(value).c_str(),
             static_cast<unsigned long long>(field.min), static_cast<unsigned long long>(field.max));
    field.value = number;
}

void add_tuple_type(std::string &tuple_type, std::string_view more, unsigned line) {
    if (more.empty()) return;
    // The description holds the tuple type as a C string: a NUL would cut it
    // short, and the image would be written back with another tuple type.
    if (more.find('\0') != std::string_view::npos) fail("PAM header line %u: TUPLTYPE holds a NUL byte", line);
    if (!tuple_type.empty()) tuple_type += ' ';
    tuple_type += more;
    // The limit counts the terminating NUL, so at most tuple_type_capacity - 1 characters are
    // accepted; the final memcpy relies on this bound.
    if (tuple_type.size() >= tuple_type_capacity)
        fail("PAM header line %u: TUPLTYPE is longer than %zu characters", line, tuple_type_capacity - 1);
}

}  // namespace

void read_pam_header(stream_desc &desc) {
    const int after_magic = next_byte(desc);
    if (after_magic == EOF) fail("input ends after the PAM magic number");
    // Only a bare LF ends the magic number's line; a space or CR here is rejected rather than
    // skipped.
    if (after_magic != '\n') fail("P7 is not followed by a newline: not a PAM image");
    number_field width{"WIDTH", 1, UINT32_MAX, {}};
    number_field height{"HEIGHT", 0, UINT32_MAX, {}};
    number_field depth{"DEPTH", 1, UINT32_MAX, {}};
    number_field maxval{"MAXVAL", 1, 65535, {}};
    number_field *const numbers[] = {&width, &height, &depth, &maxval};
    std::string tuple_type;

    for (unsigned number = 2;; ++number) {
        const header_line line = read_line(desc, number);
        const std::string_view text = trimmed(line.text);
        if (text.empty() || text.front() == '#') continue;
        if (line.too_long) fail("PAM header line %u is longer than %zu characters", number, longest_line);

        std::size_t split = 0;
        while (split < text.size() && !is_space(text[split])) ++split;
        const std::string_view keyword = text.substr(0, split);
        const std::string_view value = trimmed(text.substr(split));

        if (keyword == "ENDHDR") {
            if (!value.empty()) fail("PAM header line %u: ENDHDR is followed by %s", number, quoted(value).c_str());
            // Readers disagree on where the raster starts after "ENDHDR\r\n"
            // or "ENDHDR \n", so no such start is guessed.
            const std::string_view rest = std::string_view(line.text).substr(split);
            // rest is the untrimmed text after the keyword, so a CR or space before the LF shows
            // up here even though value was empty.
            if (!rest.empty())
                fail("PAM header line %u: ENDHDR is followed by %s, not directly by a newline", number,
                     quoted(rest).c_str());
            break;
        }
        if (keyword == "TUPLTYPE") {
            add_tuple_type(tuple_type, value, number);
            continue;
        }
        number_field *field = nullptr;
        // Matching is exact and case-sensitive; a keyword that matches none of the four fields
        // fails below.
        for (number_field *candidate : numbers)
            if (keyword == candidate->keyword) field = candidate;
        if (field == nullptr) fail("PAM header line %u: unknown keyword %s", number, quoted(keyword).c_str());
        set_number(*field, value, number);
    }

    // HEIGHT may be 0, but each of the four fields must still appear.
    for (const number_field *field : numbers)
        if (!field->value) fail("PAM header has no %s line before ENDHDR", field->keyword);
    desc.cols = static_cast<std::uint32_t>(*width.value);
    desc.rows = static_cast<std::uint32_t>(*height.value);
    desc.planes = static_cast<std::uint32_t>(*depth.value);
    desc.maxval = static_cast<std::uint32_t>(*maxval.value);
    // For example, maxval 255 gives 1 byte per sample and maxval 256 gives 2.
    desc.sample_bytes = desc.maxval < 256 ? 1 : 2;
    // Copying size + 1 bytes takes the terminating NUL along.
    std::memcpy(desc.tuple_type, tuple_type.c_str(), tuple_type.size() + 1);
}

}  // namespace dravel
