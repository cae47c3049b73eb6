#include <cstring>

#include "failure.h"
#include "header_read.h"
#include "input.h"

namespace dravel {
namespace {

std::uint32_t read_number(stream_desc &desc, const char *name, std::uint64_t min, std::uint64_t max) {
    const token number = read_token(desc);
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
    desc.cols = read_number(desc, "width", 1, UINT32_MAX);
    desc.rows = read_number(desc, "height", 0, UINT32_MAX);
    desc.maxval = bitmap ? 1 : read_number(desc, "maxval", 1, 65535);
    desc.planes = color ? 3 : 1;
    desc.sample_bytes = desc.maxval < 256 ? 1 : 2;
    const char *tuple_type = bitmap ? "BLACKANDWHITE" : color ? "RGB" : "GRAYSCALE";
    std::strcpy(desc.tuple_type, tuple_type);
}

}  // namespace dravel
