#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "flip_harness.h"
#include "pipe_feeder.h"
#include "stream_choice.h"
#include "targets.h"

namespace fuzz {
namespace {

constexpr char caller_line[] = "a line the caller wrote before the image\n";

// A regular file in memory: it has a size and a position, as a file on disk
// has, and leaves nothing behind.
int memory_file(const char *name) {
    const int descriptor = memfd_create(name, MFD_CLOEXEC);
    if (descriptor < 0) wrong("no memfd");
    return descriptor;
}

int regular_file_holding(const std::uint8_t *bytes, std::size_t size) {
    const int descriptor = memory_file("sampflip-fuzz-input");
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(descriptor, bytes + done, size - done);
        if (put <= 0) wrong("an input file that cannot be written");
        done += static_cast<std::size_t>(put);
    }
    if (lseek(descriptor, 0, SEEK_SET) != 0) wrong("an input file that cannot be rewound");
    return descriptor;
}

std::string contents(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) wrong("an output file without a size");
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0) wrong("an output file that cannot be read back");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

// libFuzzer's timer interrupts a read that waits for a pipe.
int first_byte(int descriptor) {
    unsigned char byte = 0;
    ssize_t got;
    while ((got = ::read(descriptor, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) wrong("an input whose first byte cannot be read");
    return byte;
}

// What the caller does to the stream before it hands it to the library.
void prepare_input(std::FILE *in, const stream_choice &choice, int pushed_back, unsigned char *small_buffer) {
    switch (choice.before) {
        case stdio_state::untouched: return;
        case stdio_state::peeked_small:
            if (choice.grain == 0)
                std::setvbuf(in, nullptr, _IONBF, 0);
            else
                std::setvbuf(in, reinterpret_cast<char *>(small_buffer), _IOFBF, choice.grain);
            [[fallthrough]];
        case stdio_state::peeked: {
            const int byte = std::fgetc(in);
            if (byte != EOF) std::ungetc(byte, in);
            return;
        }
        case stdio_state::pushed_back_first:
            if (pushed_back != EOF) std::ungetc(pushed_back, in);
            return;
    }
}

// After an image from a seekable file, the caller may go on reading where
// the image ends: the stream stands right after it, with the rest unread.
void check_left_after_image(std::FILE *in, const std::uint8_t *image, std::size_t size, const conversion &result) {
    const std::uint64_t end = result.desc.offset;
    const long position = std::ftell(in);
    if (position < 0 || static_cast<std::uint64_t>(position) != end)
        wrong(("the input left at byte " + std::to_string(position) + ", not right after the image at byte " +
               std::to_string(end))
                  .c_str());
    std::string rest;
    for (int byte; (byte = std::fgetc(in)) != EOF;) rest += static_cast<char>(byte);
    if (end > size || rest.compare(0, std::string::npos, reinterpret_cast<const char *>(image + end), size - end) != 0)
        wrong("the input's bytes after the image read differently through the stream");
}

}  // namespace

void flip_through_descriptors(const std::uint8_t *data, std::size_t size) {
    const auto [choice, image, image_size] = choose_streams(data, size);
    set_streams_description(describe(choice));

    std::optional<pipe_feeder> feeder;
    int in_descriptor = -1;
    if (choice.input == input_kind::pipe) {
        feeder.emplace(image, image_size, choice.grain);
        in_descriptor = feeder->take_read_end();
    } else {
        in_descriptor = regular_file_holding(image, image_size);
    }
    int pushed_back = EOF;
    if (choice.before == stdio_state::pushed_back_first && image_size != 0) pushed_back = first_byte(in_descriptor);
    // stdio's buffer, which must outlive the stream.
    const auto small_buffer = std::make_unique<unsigned char[]>(std::max<std::size_t>(choice.grain, 1));
    const file_ptr in(fdopen(in_descriptor, "rb"));
    if (!in) {
        close(in_descriptor);
        wrong("no stream over the input");
    }
    prepare_input(in.get(), choice, pushed_back, small_buffer.get());

    const file_ptr out(fdopen(memory_file("sampflip-fuzz-output"), "wb"));
    if (!out) wrong("no stream over the output");
    if (choice.preamble) std::fputs(caller_line, out.get());

    const conversion result = convert(in.get(), out.get());
    check_failure_described(result);
    const bool regular = choice.input == input_kind::regular_file;
    // A regular file's size bounds what its header may claim: a raw raster
    // longer than the file is refused with the header, so its rows never run
    // short.
    if (regular && result.failed && result.failed_in_row && result.desc.format >= stream_format::pbm_raw)
        wrong(("a raw raster that the file does not hold, found only in a row: " + result.failure).c_str());
    if (!result.failed) {
        std::string output = contents(fileno(out.get()));
        if (choice.preamble) {
            if (output.compare(0, sizeof caller_line - 1, caller_line) != 0)
                wrong("the caller's line not first in the output");
            output.erase(0, sizeof caller_line - 1);
        }
        check_reads_back(output, result);
        if (regular) check_left_after_image(in.get(), image, image_size, result);
    }
    if (feeder) feeder->drain(fileno(in.get()));
}

}  // namespace fuzz
