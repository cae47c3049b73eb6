// sampflip-fix's two passes over one file, its plan and its rewrite, on a
// memory-backed file, with the verdicts taken from the input rather than
// from the guess so that small inputs reach the rewrite of every kind of
// raster. The output is checked against the input by image_layout, which
// reads both files without the library.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Which images the first byte chose to flip, a bit for each (the ninth takes
// the first's again), from the harness's own reading of the file. Only images
// of 16-bit samples: the guess keeps every image of 8-bit samples, whose
// bytes have no order, so the fix never flips one, and each of them must come
// out as it went in.
std::vector<bool> chosen_images(const std::vector<image_layout> &images, unsigned verdicts) {
    std::vector<bool> chosen;
    for (std::size_t i = 0; i < images.size(); ++i)
        chosen.push_back((verdicts >> (i % 8) & 1) != 0 && images[i].sample_bytes() == 2);
    return chosen;
}

// A plain raster is written anew in the writer's own layout, so its text is
// judged by what it holds: only numbers and the white space between them,
// reading as the input's samples swapped.
void check_plain_raster(const image_layout &from, std::string_view out, const image_layout &to) {
    if (to.samples.size() != from.samples.size()) wrong("a flipped plain raster has another number of samples");
    for (std::size_t i = 0; i < from.samples.size(); ++i)
        if (to.samples[i] != swapped(from.samples[i], from.sample_bytes()))
            wrong("a flipped plain sample is not the input's, swapped");
    for (const char c : out.substr(to.raster, to.end - to.raster))
        if (!(c >= '0' && c <= '9') && c != ' ' && c != '\n')
            wrong("a flipped plain raster holds more than its samples and the white space between them");
}

// Names the first byte where the output is not the one expected, and the
// input's image it lies in, before the run stops. `expected` may end early,
// at a plain raster that the output's own text is to stand in for.
[[noreturn]] void differs(std::string_view expected, std::string_view out, const std::vector<image_layout> &images,
                          const std::vector<bool> &chosen, bool whole) {
    std::size_t at = 0;
    while (at < expected.size() && at < out.size() && expected[at] == out[at]) ++at;
    std::fprintf(stderr, "fix_fuzzer: %zu bytes written, %zu expected%s, the first difference at byte %zu", out.size(),
                 expected.size(), whole ? "" : " before a flipped plain raster", at);
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].start <= at && at < images[i].end)
            std::fprintf(stderr, ", in image %zu (P%c, %s)", i + 1, images[i].kind,
                         chosen[i] ? "chosen" : "not chosen");
    std::fputc('\n', stderr);
    wrong("the rewritten file is not the input with exactly the chosen rasters flipped");
}

// The file the fix must leave, built from the input and the harness's own
// knowledge of where each raster lies and which images were chosen, never
// from the plan's record of its flips: every byte as it was but for the
// chosen rasters. A raw one has the bytes of each sample swapped where they
// lie; a plain one is written anew from its first sample through the white
// space and comments after its last, and there the output's own text stands
// in the expectation once check_plain_raster has judged it.
void check_rewrite(std::string_view in, const std::vector<image_layout> &images, const std::vector<bool> &chosen,
                   std::string_view out) {
    std::optional<std::vector<image_layout>> after;  // read once a chosen raster is plain
    std::string expected;
    std::size_t done = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!chosen[i]) continue;
        const image_layout &from = images[i];
        expected.append(in.substr(done, from.raster - done));
        if (from.plain()) {
            if (!after) after = layout_of(out);
            if (!after) wrong("the rewritten file does not read as images");
            if (after->size() != images.size()) wrong("the rewritten file holds another number of images");
            const image_layout &to = (*after)[i];
            if (to.raster != expected.size() || out.substr(0, expected.size()) != expected)
                differs(expected, out, images, chosen, false);
            check_plain_raster(from, out, to);
            expected.append(out.substr(to.raster, to.end - to.raster));
            done = from.end;
        } else {
            for (std::size_t at = from.raster; at < from.raster_end; at += 2) {
                expected += in[at + 1];
                expected += in[at];
            }
            done = from.raster_end;
        }
    }
    expected.append(in.substr(done));
    if (out != expected) differs(expected, out, images, chosen, true);
}

// The rewrite of `plan` from `window`, as the bytes written. Once the plan
// has read every image whole, nothing in the input can make the rewrite
// fail: it reads the same bytes, held in memory and changed by no one,
// through the same window, and writes to memory. So its "the file changed",
// a write that fails or the library's refusal of an image that it read
// before are its own faults, and stop the run as `failing` says.
std::string rewrite(sampflip::fix::file_window &window, const file_plan &plan, const char *failing) {
    const file_ptr out = memory_file({});
    std::uint64_t count = 0;
    try {
        count = sampflip::fix::write_fixed(window, plan, out.get());
    } catch (const sampflip::fix::fix_failure &failure) {
        std::fprintf(stderr, "fix_fuzzer: %s\n", failure.what());
        wrong(failing);
    }
    std::string written = contents(out.get());
    if (count != written.size()) wrong("the rewrite miscounts what it wrote");
    return written;
}

// The same plan without its spans, rewritten by walking the file again.
std::string rewrite_walking(sampflip::fix::file_window &window, file_plan plan) {
    plan.spans.clear();
    plan.spans_kept = false;
    return rewrite(window, plan, "the walk fails where the plan's spans rewrite");
}

// The same verdicts taken with a copy written as the file is judged: each
// raw raster goes to it swapped or not as its first rows lean, whatever
// verdict is chosen at its end, and is written again where that verdict
// differs. The bytes must be those of the rewrite after the plan.
std::string written_while_judging(std::string_view file, std::size_t block, const sampflip::fix::verdict_choice &choose,
                                  std::size_t span_limit) {
    const file_ptr in = memory_file(file);
    sampflip::fix::file_window window(in.get(), block);
    const file_ptr out = memory_file({});
    std::optional<sampflip::fix::copy_writer> writer;
    std::uint64_t count = 0;
    try {
        const file_plan plan = sampflip::fix::plan_of(window, file.size(), choose, span_limit,
                                                      {[&] {
                                                           writer.emplace(window, out.get());
                                                           return &*writer;
                                                       },
                                                       [] { wrong("a write to memory fails"); }});
        if (!plan.flips_any()) return std::string(file);
        count = writer->finish();
    } catch (const sampflip::fix::fix_failure &failure) {
        std::fprintf(stderr, "fix_fuzzer: %s\n", failure.what());
        wrong("the plan fails with a copy written as it judges, where it succeeded without");
    }
    std::string written = contents(out.get());
    if (count != written.size()) wrong("the copy written while judging miscounts what it wrote");
    return written;
}

// How many spans the plan keeps, by the top two bits of the second byte: as
// the program does when they are clear, or when the byte is 0xFF; else 0, 1
// or 2, so that a few images to flip are enough to make it drop them.
std::size_t span_limit_of(std::uint8_t byte) {
    const unsigned top = byte >> 6;
    return top == 0 || byte == 0xFF ? sampflip::fix::kept_spans : top - 1;
}

}  // namespace

// The first byte chooses the verdicts (chosen_images); the second, the size
// of the blocks that the file is read in, so that images and samples
// straddle their ends, and how many spans the plan keeps. A plan that kept
// its spans is also rewritten by walking the file, which must write the same
// bytes.
void fix_rewrite(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return;
    const std::size_t block = data[1] == 0xFF ? sampflip::fix::file_window::default_block : 2 + data[1] % 64;
    const std::string_view file(reinterpret_cast<const char *>(data) + 2, size - 2);
    set_streams_description("sampflip-fix's plan and rewrite, in blocks of " + std::to_string(block) + " bytes");
    const auto images = layout_of(file);
    const std::vector<bool> chosen = images ? chosen_images(*images, data[0]) : std::vector<bool>();
    const fix_error_handler handler;
    const file_ptr in = memory_file(file);
    sampflip::fix::file_window window(in.get(), block);
    const sampflip::fix::verdict_choice choose = [&chosen](const sampflip::fix::image_span &span,
                                                           sampflip::guess::verdict) {
        return span.index < chosen.size() && chosen[span.index] ? sampflip::guess::verdict::flip
                                                                : sampflip::guess::verdict::keep;
    };
    file_plan plan;
    try {
        plan = sampflip::fix::plan_of(window, file.size(), choose, span_limit_of(data[1]));
    } catch (const sampflip::fix::fix_failure &failure) {
        // The one answer the input explains: it is not a file of images
        // that read whole, and the plan says why.
        if (std::string_view(failure.what()).empty()) wrong("a failure without a sentence");
        return;
    }
    if (!images) wrong("the fix planned a file that does not read as images");
    if (plan.images != images->size()) wrong("the plan counts another number of images");
    // A file with nothing to flip is left as it stands.
    const std::string written =
        plan.flips_any() ? rewrite(window, plan, "the rewrite fails after the plan succeeded") : std::string(file);
    check_rewrite(file, *images, chosen, written);
    if (plan.flips_any() && plan.spans_kept && rewrite_walking(window, plan) != written)
        wrong("the walk rewrites other bytes than the plan's spans");
    if (written_while_judging(file, block, choose, span_limit_of(data[1])) != written)
        wrong("a copy written while judging differs from the rewrite after the plan");
}

}  // namespace fuzz
