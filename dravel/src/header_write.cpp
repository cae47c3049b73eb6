/*
 * Checks a stream description and starts an output image on its byte sink. Both public entry
 * points pass through begin_output, which validates the description, resets the row counter and
 * offset, and primes the sink. end_header then closes the header, flushing at once for an image
 * without rows.
 */
#include <cstdio>
#include <cstring>

#include "byte_sink.h"
#include "dravel.h"
#include "failure.h"
#include "output.h"
#include "output_check.h"
#include "row_layout.h"
#include "terminal.h"

using namespace dravel;

namespace {

// PPM takes exactly 3 samples per tuple and PBM or PGM take 1; for PAM, 0 means any positive
// count.
std::uint32_t planes_of(stream_format format) {
    switch (format) {
        case stream_format::ppm_plain:
        case stream_format::ppm_raw: return 3;
        case stream_format::pam: return 0;  // any
        default: return 1;
    }
}

// A header must describe a stream that the readers accept and that the row
// writer can fill, or the output would be unreadable.
void check_writable(const stream_desc &desc) {
    const auto format = static_cast<unsigned>(desc.format);
    // The format holds its magic digit as a character, so '1' to '7' are the only known values.
    if (format < '1' || format > '7') fail("cannot write an image of unknown format %u", format);
    const char *name = format_name(desc.format);
    if (desc.cols == 0) fail("cannot write a %s image with a width of 0", name);
    if (desc.maxval == 0 || desc.maxval > 65535)
        fail("cannot write a %s image with maxval %u (1 to 65535)", name, desc.maxval);
    if (is_bitmap(desc.format) && desc.maxval != 1)
        fail("cannot write a %s image with maxval %u (only 1)", name, desc.maxval);
    // The width follows maxval: maxval 255 needs 1 byte, 256 needs 2.
    if (desc.sample_bytes != (desc.maxval < 256 ? 1u : 2u))
        fail("cannot write samples of %s with maxval %u", counted(desc.sample_bytes, "byte").c_str(), desc.maxval);
    const std::uint32_t planes = planes_of(desc.format);
    if (desc.planes == 0 || (planes != 0 && desc.planes != planes))
        fail("cannot write a %s image with %s per tuple", name, counted(desc.planes, "sample").c_str());
    // The search stops at the field's capacity, so the strchr below never runs past an
    // unterminated tuple type.
    const void *end = std::memchr(desc.tuple_type, '\0', tuple_type_capacity);
    if (end == nullptr) fail("cannot write a tuple type that is not NUL-terminated");
    if (std::strchr(desc.tuple_type, '\n') != nullptr) fail("cannot write a tuple type that holds a newline");
}

// Readies `desc` for its rows, after whatever the caller wrote through stdio.
byte_sink &begin_output(stream_desc &desc) {
    check_writable(desc);
    refuse_raw_output_to_terminal(desc);
    if (desc.stream == stdout) check_standard_output_at_exit();
    const auto layout = layout_of(desc);
    byte_sink &sink = byte_sink::for_new_image(desc.stream);
    // Only raw formats with a known layout pass their raster size; plain formats pass 0.
    sink.begin_image(desc.rows, layout && !is_plain(desc.format) ? layout->raster_bytes : 0);
    desc.next_row = 0;
    desc.offset = 0;
    return sink;
}

// The header goes out with the first rows, or before the input is next read
// in a way that could wait; an image without rows ends here.
void end_header(stream_desc &desc, byte_sink &sink) {
    sink.end_header();
    if (desc.rows == 0) sink.flush();
}

}  // namespace

// No header text is written here; rows follow a header the caller produced.
void pnm_writepamrasterinit(stream_desc *desc) { end_header(*desc, begin_output(*desc)); }

void pnm_writepaminit(stream_desc *desc) {
    byte_sink &sink = begin_output(*desc);

    // The fixed PAM keywords take 50 bytes and the four figures at most 40, so the header fits.
    char header[128 + tuple_type_capacity];
    int length;
    if (desc->format == stream_format::pam) {
        length = std::snprintf(header, sizeof header, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u\n%s%s%sENDHDR\n",
                               desc->cols, desc->rows, desc->planes, desc->maxval,
                               desc->tuple_type[0] != '\0' ? "TUPLTYPE " : "", desc->tuple_type,
                               desc->tuple_type[0] != '\0' ? "\n" : "");
    } else if (is_bitmap(desc->format)) {
        // PBM has no maxval line, since the check above allows only 1.
        length = std::snprintf(header, sizeof header, "P%c\n%u %u\n", static_cast<char>(desc->format), desc->cols,
                               desc->rows);
    } else {
        length = std::snprintf(header, sizeof header, "P%c\n%u %u\n%u\n", static_cast<char>(desc->format), desc->cols,
                               desc->rows, desc->maxval);
    }
    write_bytes(*desc, header, static_cast<std::size_t>(length));
    end_header(*desc, sink);
}
