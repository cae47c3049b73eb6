// What both fuzz targets share: the filter's whole path from one stream to
// another, and the checks of its result. The targets differ only in the
// streams they hand it.
#ifndef SAMPFLIP_FUZZ_FLIP_HARNESS_H
#define SAMPFLIP_FUZZ_FLIP_HARNESS_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dravel.h"

namespace fuzz {

struct file_closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Makes the library's failures exceptions, so that one run survives them.
void install_error_handler();

// What copying an image from one stream to another as the filter does came to.
struct conversion {
    stream_desc desc{};
    std::vector<sample> written;  // the samples the output must hold, row after row
    std::string failure;          // the library's sentence; empty when the image converted
    bool failed = false;
    bool failed_in_row = false;  // in pnm_readpamrow or pnm_writepamrow, past the header
};

// Headers that claim huge rows are not skipped: the library lays out a large
// row only once the input holds it, so a short input costs little whatever
// its header says, and that bound is part of what is fuzzed.
conversion convert(std::FILE *in, std::FILE *out);

// An in-memory input stream over `size` bytes (an empty file when there are
// none, which fmemopen refuses).
file_ptr open_memory_input(const void *data, std::size_t size);

// Names the streams of the current run in the messages of the checks below.
void set_streams_description(std::string description);

// Stops the run with a message that names the streams.
[[noreturn]] void wrong(const char *what);

// Every failure must be described.
void check_failure_described(const conversion &result);

// The converted image must read back with the same header and exactly the
// samples that were written, and nothing after it but the line end of a
// plain raster's last line.
void check_reads_back(const std::string &output, const conversion &result);

}  // namespace fuzz

#endif
