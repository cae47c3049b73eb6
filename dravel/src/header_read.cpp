#include <string>

#include "byte_source.h"
#include "dravel.h"
#include "failure.h"
#include "header_read.h"
#include "input.h"
#include "input_bounds.h"
#include "same_file.h"
#include "terminal.h"
#include "usage.h"

using namespace dravel;

void pnm_readpaminit(std::FILE *file, stream_desc *desc, std::size_t desc_size) {
    if (desc_size != sizeof(stream_desc))
        fail(
            "the caller's image description is %zu bytes but the library's is %zu: "
            "they were built from different versions of dravel.h",
            desc_size, sizeof(stream_desc));
    stream_desc read{};
    read.size = static_cast<std::uint32_t>(desc_size);
    read.stream = file;
    // White space and comments that a plain image before this one on the
    // stream could not take without waiting are that image's, not this one's.
    const bool skip_space = byte_source::for_new_image(file).take_space_may_lead();
    announce_terminal_input(file);

    const int first = skip_space ? skip_space_and_comments(read) : next_byte(read);
    // Refused before anything is written: every byte of output would land on
    // the image, which the shell has emptied or the program has yet to read.
    if (file == stdin && output_overwrites_the_input()) {
        if (first == EOF)
            fail(
                "input is empty: standard input and standard output are the same file, which the shell emptied "
                "before %s started; %s",
                program_name(), same_file_advice());
        fail("standard input and standard output are the same file, which the output would overwrite; %s",
             same_file_advice());
    }
    if (first == EOF && file == stdin && arguments_were_given())
        fail("input is empty: the image is read from standard input, not from the arguments (usage: %s)",
             synopsis().c_str());
    if (first == EOF) fail("input is empty: there is no image to read");
    const int second = next_byte(read);
    if (second == EOF) fail("input ends after its first byte, inside the magic number");
    if (first != 'P' || second < '1' || second > '7') {
        const char magic[] = {static_cast<char>(first), static_cast<char>(second)};
        fail("unknown magic number %s at the start of the input: not a PAM, PGM, PPM or PBM image",
             quoted({magic, 2}).c_str());
    }
    read.format = static_cast<stream_format>(second);
    if (read.format == stream_format::pam)
        read_pam_header(read);
    else
        read_pnm_header(read);
    check_raster_fits_input(read);
    if (read.rows == 0) end_image(read);
    *desc = read;
}
