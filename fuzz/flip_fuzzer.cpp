// libFuzzer target over the filter's whole path: the header, every row, and
// the flipped rows written to memory. Each image that converts is then read
// back from that memory and must give the same header and the flipped
// samples, so the fuzzer finds wrong output as well as crashes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dravel.h"
#include "swap_row.h"
#include "swap_sample_bytes.h"

namespace {

struct dravel_failure {
    std::string sentence;
};

[[noreturn]] void throw_failure(const char *sentence) { throw dravel_failure{sentence}; }

struct file_closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

struct row_freer {
    void operator()(tuple *row) const { pm_freerow(row); }
};
using row_ptr = std::unique_ptr<tuple, row_freer>;

// An output stream whose bytes land in `bytes` when it is closed.
class memory_output {
public:
    memory_output() : file_(open_memstream(&buffer_, &length_)) {}
    ~memory_output() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(buffer_);
    }
    memory_output(const memory_output &) = delete;
    memory_output &operator=(const memory_output &) = delete;

    std::FILE *file() const { return file_; }
    std::string bytes() {
        if (file_ != nullptr) std::fclose(file_);
        file_ = nullptr;
        return {buffer_ == nullptr ? "" : buffer_, length_};
    }

private:
    char *buffer_ = nullptr;
    std::size_t length_ = 0;
    std::FILE *file_;
};

file_ptr open_input(const void *data, std::size_t size) {
    // fmemopen refuses an empty buffer; an empty file stands in for it.
    if (size == 0) return file_ptr(std::tmpfile());
    return file_ptr(fmemopen(const_cast<void *>(data), size, "rb"));
}

// Copies the image on `in` to `out` as the filter does; returns the samples
// the output must hold, row after row.
// Headers that claim huge rows are not skipped: the library lays out a large
// row only once the input holds it, so a short input costs little whatever
// its header says, and that bound is part of what is fuzzed.
std::vector<sample> flip(std::FILE *in, std::FILE *out, stream_desc &desc) {
    std::vector<sample> written;
    pnm_readpaminit(in, &desc, sizeof(stream_desc));
    stream_desc out_desc = desc;
    out_desc.stream = out;
    pnm_writepaminit(&out_desc);
    const row_ptr in_row(pnm_allocpamrow(&desc));
    const row_ptr out_row(pnm_allocpamrow(&out_desc));
    const sampflip::row_swapper swap_row = sampflip::swapper_for(desc, in_row.get(), out_row.get());
    for (std::uint32_t row = 0; row < desc.rows; ++row) {
        pnm_readpamrow(&desc, in_row.get());
        // What the row must read back as, from the plain one-sample reversal.
        for (std::uint32_t col = 0; col < desc.cols; ++col)
            for (std::uint32_t plane = 0; plane < desc.planes; ++plane)
                written.push_back(swap_sample_bytes(in_row.get()[col][plane], desc.sample_bytes));
        swap_row(desc, in_row.get(), out_row.get());
        pnm_writepamrow(&out_desc, out_row.get());
    }
    return written;
}

bool is_plain(stream_format format) {
    return format == stream_format::pbm_plain || format == stream_format::pgm_plain ||
           format == stream_format::ppm_plain;
}

[[noreturn]] void wrong_output(const char *what) {
    std::fprintf(stderr, "flip_fuzzer: the converted image reads back with %s\n", what);
    std::abort();
}

// Reads the converted image back; it must describe the same image and hold
// exactly the samples that were written.
void check_reads_back(const std::string &output, const stream_desc &original, const std::vector<sample> &written) {
    const file_ptr in = open_input(output.data(), output.size());
    stream_desc back;
    try {
        pnm_readpaminit(in.get(), &back, sizeof(stream_desc));
    } catch (const dravel_failure &failure) {
        std::fprintf(stderr, "flip_fuzzer: %s\n", failure.sentence.c_str());
        wrong_output("an unreadable header");
    }
    if (back.format != original.format || back.rows != original.rows || back.cols != original.cols ||
        back.planes != original.planes || back.maxval != original.maxval ||
        back.sample_bytes != original.sample_bytes || std::strcmp(back.tuple_type, original.tuple_type) != 0)
        wrong_output("a different header");
    std::size_t next = 0;
    try {
        const row_ptr row(pnm_allocpamrow(&back));
        for (std::uint32_t r = 0; r < back.rows; ++r) {
            pnm_readpamrow(&back, row.get());
            for (std::uint32_t col = 0; col < back.cols; ++col)
                for (std::uint32_t plane = 0; plane < back.planes; ++plane)
                    if (row.get()[col][plane] != written.at(next++)) wrong_output("a different sample");
        }
    } catch (const dravel_failure &failure) {
        std::fprintf(stderr, "flip_fuzzer: %s\n", failure.sentence.c_str());
        wrong_output("an unreadable raster");
    }
    // A plain raster ends with the newline after its last sample, which the
    // reader leaves unread; a raw one ends with its last byte.
    for (int byte; (byte = std::fgetc(in.get())) != EOF;)
        if (!is_plain(back.format) || byte != '\n') wrong_output("bytes after the image");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    pm_set_error_handler(throw_failure);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const file_ptr in = open_input(data, size);
    if (!in) return 0;
    memory_output out;
    if (out.file() == nullptr) return 0;
    stream_desc desc;
    std::vector<sample> written;
    try {
        written = flip(in.get(), out.file(), desc);
    } catch (const dravel_failure &failure) {
        if (failure.sentence.empty()) std::abort();  // every failure is described
        return 0;
    }
    check_reads_back(out.bytes(), desc, written);
    return 0;
}
