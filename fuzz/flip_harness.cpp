/*
 * Gives both fuzz targets one shared path for an image and one set of checks on it. The library's
 * errors become dravel_failure exceptions once install_error_handler has run. convert reads the
 * header and every row, swaps each row into the output stream, and records the samples the output
 * must hold. check_reads_back reads that output back and compares it with the recorded header and
 * samples. wrong aborts with a message that names the streams set by the latest
 * set_streams_description, which stays the same across runs until it is set again.
 */
#include "flip_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "swap_row.h"
#include "swap_sample_bytes.h"

namespace fuzz {
namespace {

// Carries the library's sentence out of the error handler, so a failing input ends one run instead
// of the process.
struct dravel_failure {
    std::string sentence;
};

[[noreturn]] void throw_failure(const char *sentence) { throw dravel_failure{sentence}; }

struct row_freer {
    void operator()(tuple *row) const { pm_freerow(row); }
};
using row_ptr = std::unique_ptr<tuple, row_freer>;

// A function-local static, so the description set for one run is what every later call to wrong
// prints until it is replaced.
std::string &streams_description() {
    static std::string description;
    return description;
}

bool is_plain(stream_format format) {
    return format == stream_format::pbm_plain || format == stream_format::pgm_plain ||
           format == stream_format::ppm_plain;
}

void report_failure(const dravel_failure &failure) {
    std::fprintf(stderr, "flip_fuzzer: %s\n", failure.sentence.c_str());
}

}  // namespace

void install_error_handler() { pm_set_error_handler(throw_failure); }

conversion convert(std::FILE *in, std::FILE *out) {
    conversion result;
    stream_desc &desc = result.desc;
    try {
        pnm_readpaminit(in, &desc, sizeof(stream_desc));
        stream_desc out_desc = desc;
        out_desc.stream = out;
        pnm_writepaminit(&out_desc);
        const row_ptr in_row(pnm_allocpamrow(&desc));
        const row_ptr out_row(pnm_allocpamrow(&out_desc));
        const sampflip::row_swapper swap_row = sampflip::swapper_for(desc, in_row.get(), out_row.get());
        while (desc.next_row < desc.rows) {
            // Set before each row is read and cleared only after it is written. A throw from
            // inside the row leaves it true, while a header failure leaves it false.
            result.failed_in_row = true;
            pnm_readpamrow(&desc, in_row.get());
            // What the row must read back as, from the plain one-sample reversal.
            for (std::uint32_t col = 0; col < desc.cols; ++col)
                for (std::uint32_t plane = 0; plane < desc.planes; ++plane)
                    result.written.push_back(swap_sample_bytes(in_row.get()[col][plane], desc.sample_bytes));
            swap_row(desc, in_row.get(), out_row.get());
            pnm_writepamrow(&out_desc, out_row.get());
            result.failed_in_row = false;
        }
    } catch (dravel_failure &failure) {
        // desc keeps whatever was read before the throw, so the caller can still inspect the
        // failed image's header.
        result.failed = true;
        result.failure = std::move(failure.sentence);
    }
    return result;
}

file_ptr open_memory_input(const void *data, std::size_t size) {
    if (size == 0) return file_ptr(std::tmpfile());
    return file_ptr(fmemopen(const_cast<void *>(data), size, "rb"));
}

void set_streams_description(std::string description) { streams_description() = std::move(description); }

void wrong(const char *what) {
    const std::string &streams = streams_description();
    // With an empty description only the sentence is printed; otherwise it is followed by ", with
    // " and the description.
    std::fprintf(stderr, "flip_fuzzer: %s%s%s\n", what, streams.empty() ? "" : ", with ", streams.c_str());
    std::abort();
}

void check_failure_described(const conversion &result) {
    // A conversion that succeeded has an empty failure by design; only a failed one must carry a
    // sentence.
    if (result.failed && result.failure.empty()) wrong("a failure without a message");
}

void check_reads_back(const std::string &output, const conversion &result) {
    const stream_desc &original = result.desc;
    const file_ptr in = open_memory_input(output.data(), output.size());
    if (!in) wrong("no stream over the output to read it back");
    stream_desc back;
    try {
        pnm_readpaminit(in.get(), &back, sizeof(stream_desc));
    } catch (const dravel_failure &failure) {
        report_failure(failure);
        wrong("the converted image reads back with an unreadable header");
    }
    if (back.format != original.format || back.rows != original.rows || back.cols != original.cols ||
        back.planes != original.planes || back.maxval != original.maxval ||
        back.sample_bytes != original.sample_bytes || std::strcmp(back.tuple_type, original.tuple_type) != 0)
        wrong("the converted image reads back with a different header");
    // Walks the samples in the order convert pushed them (row, then column, then plane), so one
    // running index lines them up.
    std::size_t next = 0;
    try {
        const row_ptr row(pnm_allocpamrow(&back));
        for (std::uint32_t r = 0; r < back.rows; ++r) {
            pnm_readpamrow(&back, row.get());
            for (std::uint32_t col = 0; col < back.cols; ++col)
                for (std::uint32_t plane = 0; plane < back.planes; ++plane)
                    if (next == result.written.size() || row.get()[col][plane] != result.written[next++])
                        wrong("the converted image reads back with a different sample");
        }
    } catch (const dravel_failure &failure) {
        report_failure(failure);
        wrong("the converted image reads back with an unreadable raster");
    }
    // A raw raster ends with its last byte. A plain one ends with the line
    // end after its last sample, which a reader may leave unread or take as
    // the end of the image.
    std::string rest;
    for (int byte; (byte = std::fgetc(in.get())) != EOF;) rest += static_cast<char>(byte);
    // A raw image followed by "\n" fails this check, a plain one followed by exactly "\n" passes,
    // and a plain one followed by "\n\n" fails.
    if (!rest.empty() && !(is_plain(back.format) && rest == "\n"))
        wrong("the converted image reads back with bytes after the image");
}

}  // namespace fuzz
