#include <string_view>

#include "failure.h"
#include "header_read.h"
#include "input.h"
#include "row_layout.h"

namespace dravel {
namespace {

// Reads one number of the header; `ended_by_comment` says whether a comment
// rather than white space ended it.
std::uint32_t read_number(stream_desc &desc, const char *name, std::uint64_t min, std::uint64_t max,
                          bool &ended_by_comment) {
    const token number = read_token(desc);
    ended_by_comment = number.ended_by_comment;
    const char *format = format_name(desc.format);
    if (number.length == 0) fail("input ends inside the %s header, before its %s", format, name);
    const auto value = decimal_value(number);
    if (!value)
        fail("%s header: %s %s is not a decimal number (byte offset %llu)", format, name, quoted(number.view()).c_str(),
             static_cast<unsigned long long>(number.offset));
    if (*value < min || *value > max)
        fail("%s header: %s %s is out of range (%llu to %llu)", format, name, quoted(number.view()).c_str(),
             static_cast<unsigned long long>(min), static_cast<unsigned long long>(max));
    return static_cast<std::uint32_t>(*value);
}

// The CR or LF that ends a comment belongs to the comment, so a raw raster
// after comments starts only after one more white-space character. A stream
// that ends there is left for the raster to report, as one that ends right
// after the number is.
void skip_raster_delimiter(stream_desc &desc, const char *last) {
    const int byte = skip_comments(desc);
    if (byte == EOF || is_space(byte)) return;
    const char shown = static_cast<char>(byte);
    fail("%s header: the comment after the %s is followed by %s instead of white space (byte offset %llu)",
         format_name(desc.format), last, quoted({&shown, 1}).c_str(), static_cast<unsigned long long>(desc.offset - 1));
}

}  // namespace

void read_pnm_header(stream_desc &desc) {
    const int after_magic = next_byte(desc);
    if (!is_space(after_magic) && after_magic != '#') {
        if (after_magic == EOF) fail("input ends after the %s magic number", format_name(desc.format));
        fail("the %s magic number is not followed by white space", format_name(desc.format));
    }
    put_back(desc, after_magic);

    const bool bitmap = desc.format == stream_format::pbm_plain || desc.format == stream_format::pbm_raw;
    const bool color = desc.format == stream_format::ppm_plain || desc.format == stream_format::ppm_raw;
    bool ended_by_comment = false;
    desc.cols = read_number(desc, "width", 1, UINT32_MAX, ended_by_comment);
    desc.rows = read_number(desc, "height", 0, UINT32_MAX, ended_by_comment);
    desc.maxval = bitmap ? 1 : read_number(desc, "maxval", 1, 65535, ended_by_comment);
    if (ended_by_comment && !is_plain(desc.format)) skip_raster_delimiter(desc, bitmap ? "height" : "maxval");
    desc.planes = color ? 3 : 1;
    desc.sample_bytes = desc.maxval < 256 ? 1 : 2;
    const std::string_view tuple_type = bitmap ? "BLACKANDWHITE" : color ? "RGB" : "GRAYSCALE";
    desc.tuple_type[tuple_type.copy(desc.tuple_type, sizeof desc.tuple_type - 1)] = '\0';
}

}  // namespace dravel
