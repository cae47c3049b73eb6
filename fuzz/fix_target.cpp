// sampflip-fix's two passes over one file, its plan and its rewrite, on a
// memory-backed file, with the verdicts taken from the input rather than
// from the guess so that small inputs reach the rewrite of every kind of
// raster. The output is checked against the input by image_layout, which
// reads both files without the library.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "file_window.h"
#include "fix_failure.h"
#include "flip_harness.h"
#include "image_layout.h"
#include "image_plan.h"
#include "rewrite.h"
#include "targets.h"

namespace fuzz {
namespace {

using sampflip::fix::file_plan;

[[noreturn]] void throw_fix_failure(const char *sentence) { throw sampflip::fix::fix_failure(sentence); }

// The fix's own error handler, for the run of one input.
class fix_error_handler {
public:
    fix_error_handler() : previous_(pm_set_error_handler(throw_fix_failure)) {}
    ~fix_error_handler() { pm_set_error_handler(previous_); }
    fix_error_handler(const fix_error_handler &) = delete;
    fix_error_handler &operator=(const fix_error_handler &) = delete;

private:
    pm_error_handler previous_;
};

// A file that lives in memory, as a stream that reads and writes it.
file_ptr memory_file(std::string_view bytes) {
    const int descriptor = memfd_create("fix-fuzz", MFD_CLOEXEC);
    if (descriptor < 0) wrong("no memory file");
    if (write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(descriptor, 0, SEEK_SET) != 0)
        wrong("cannot fill the memory file");
    std::FILE *file = fdopen(descriptor, "w+b");
    if (file == nullptr) wrong("cannot open the memory file as a stream");
    return file_ptr(file);
}

std::string contents(std::FILE *file) {
    if (std::fflush(file) != 0) wrong("cannot write the memory file");
    std::string bytes;
    char chunk[4096];
    for (ssize_t got = 0; (got = pread(fileno(file), chunk, sizeof chunk, static_cast<off_t>(bytes.size()))) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(got));
    return bytes;
}

std::uint32_t swapped(std::uint32_t value, unsigned sample_bytes) {
    return sample_bytes == 2 ? ((value & 0xFF) << 8) | (value >> 8) : value;
}

bool same_header(const image_layout &a, const image_layout &b) {
    return a.kind == b.kind && a.width == b.width && a.height == b.height && a.depth == b.depth &&
           a.maxval == b.maxval && a.tuple_type == b.tuple_type;
}

void check_flipped_raster(std::string_view in, const image_layout &from, std::string_view out, const image_layout &to) {
    if (from.plain()) {
        if (from.samples.size() != to.samples.size()) wrong("a flipped plain raster has another number of samples");
        for (std::size_t i = 0; i < from.samples.size(); ++i)
            if (to.samples[i] != swapped(from.samples[i], from.sample_bytes()))
                wrong("a flipped plain sample is not the input's, swapped");
        return;
    }
    const std::string_view a = in.substr(from.raster, from.raster_end - from.raster);
    const std::string_view b = out.substr(to.raster, to.raster_end - to.raster);
    if (a.size() != b.size()) wrong("a flipped raw raster changed its length");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t partner = from.sample_bytes() == 2 ? i ^ 1 : i;
        if (b[i] != a[partner]) wrong("a flipped raw raster is not the input's, swapped");
    }
}

// Every byte outside the flipped rasters as it was; each flipped raster the
// input's, its samples swapped. A flipped plain raster is written anew from
// its first sample through the white space and comments after its last.
void check_rewrite(std::string_view in, const file_plan &plan, std::string_view out) {
    const auto before = layout_of(in);
    if (!before) wrong("the fix planned a file that does not read as images");
    const auto after = layout_of(out);
    if (!after) wrong("the rewritten file does not read as images");
    if (before->size() != plan.images || after->size() != before->size())
        wrong("the rewritten file holds another number of images");
    std::size_t in_done = 0;
    std::size_t out_done = 0;
    for (std::size_t i = 0; i < before->size(); ++i) {
        const image_layout &from = (*before)[i];
        const image_layout &to = (*after)[i];
        if (!same_header(from, to)) wrong("an image's header values changed");
        if (!plan.flips[i]) continue;
        if (in.substr(in_done, from.raster - in_done) != out.substr(out_done, to.raster - out_done))
            wrong("bytes before a flipped raster, its header included, changed");
        check_flipped_raster(in, from, out, to);
        in_done = from.plain() ? from.end : from.raster_end;
        out_done = to.plain() ? to.end : to.raster_end;
    }
    if (in.substr(in_done) != out.substr(out_done)) wrong("bytes after the last flipped raster changed");
}

// The rewrite of `plan` from `window`, as the bytes written.
std::string rewrite(sampflip::fix::file_window &window, const file_plan &plan) {
    const file_ptr out = memory_file({});
    const std::uint64_t count = sampflip::fix::write_fixed(window, plan, out.get());
    std::string written = contents(out.get());
    if (count != written.size()) wrong("the rewrite miscounts what it wrote");
    return written;
}

// The same plan without its spans, rewritten by walking the file again.
std::string rewrite_walking(sampflip::fix::file_window &window, file_plan plan) {
    plan.spans.clear();
    plan.spans_kept = false;
    try {
        return rewrite(window, plan);
    } catch (const sampflip::fix::fix_failure &) {
        wrong("the walk fails where the plan's spans rewrite");
    }
}

// How many spans the plan keeps, by the top two bits of the second byte: as
// the program does when they are clear, or when the byte is 0xFF; else 0, 1
// or 2, so that a few images to flip are enough to make it drop them.
std::size_t span_limit_of(std::uint8_t byte) {
    const unsigned top = byte >> 6;
    return top == 0 || byte == 0xFF ? sampflip::fix::kept_spans : top - 1;
}

}  // namespace

// The first byte chooses the verdicts, a bit for each image (the ninth takes
// the first's again); the second, the size of the blocks that the file is
// read in, so that images and samples straddle their ends, and how many
// spans the plan keeps. A plan that kept its spans is also rewritten by
// walking the file, which must write the same bytes.
void fix_rewrite(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return;
    const unsigned verdicts = data[0];
    const std::size_t block = data[1] == 0xFF ? sampflip::fix::file_window::default_block : 2 + data[1] % 64;
    const std::string_view file(reinterpret_cast<const char *>(data) + 2, size - 2);
    set_streams_description("sampflip-fix's plan and rewrite, in blocks of " + std::to_string(block) + " bytes");
    const fix_error_handler handler;
    const file_ptr in = memory_file(file);
    try {
        sampflip::fix::file_window window(in.get(), block);
        const file_plan plan = sampflip::fix::plan_of(
            window, file.size(),
            [verdicts](std::uint64_t index, sampflip::guess::verdict) {
                return (verdicts >> (index % 8) & 1) != 0 ? sampflip::guess::verdict::flip
                                                          : sampflip::guess::verdict::keep;
            },
            span_limit_of(data[1]));
        if (!plan.flips_any()) return;
        const std::string written = rewrite(window, plan);
        check_rewrite(file, plan, written);
        if (plan.spans_kept && rewrite_walking(window, plan) != written)
            wrong("the walk rewrites other bytes than the plan's spans");
    } catch (const sampflip::fix::fix_failure &failure) {
        if (std::string_view(failure.what()).empty()) wrong("a failure without a sentence");
    }
}

}  // namespace fuzz
