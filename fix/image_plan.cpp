#include "image_plan.h"

#include <algorithm>
#include <string>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"

namespace sampflip::fix {
namespace {

bool is_space(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f';
}

bool is_plain(stream_format format) {
    return format == stream_format::pbm_plain || format == stream_format::pgm_plain ||
           format == stream_format::ppm_plain;
}

// The offset of the next image's magic number at or after `from`, past
// white space; 0 when what follows is no image (the first image is at 0, so
// no later one can be).
std::uint64_t next_image(std::FILE *file, std::uint64_t from) {
    seek_to(file, from);
    int byte = std::getc(file);
    while (is_space(byte)) {
        ++from;
        byte = std::getc(file);
    }
    if (byte != 'P') return 0;
    const int kind = std::getc(file);
    return kind >= '1' && kind <= '7' ? from : 0;
}

image_span read_image(std::FILE *file, std::uint64_t start) {
    seek_to(file, start);
    stream_desc desc;
    pnm_readpaminit(file, &desc, sizeof desc);
    image_span image;
    image.start = start;
    image.raster = start + desc.offset;
    image.plain = is_plain(desc.format);
    const guess::order_evidence evidence = guess::read_evidence(desc);
    image.verdict = guess::verdict_on(desc, evidence);
    image.end = start + desc.offset;
    return image;
}

}  // namespace

bool file_plan::flips_any() const {
    return std::any_of(images.begin(), images.end(),
                       [](const image_span &image) { return image.verdict == guess::verdict::flip; });
}

guess::verdict file_plan::overall() const {
    if (flips_any()) return guess::verdict::flip;
    const bool all_kept = std::all_of(images.begin(), images.end(),
                                      [](const image_span &image) { return image.verdict == guess::verdict::keep; });
    return all_kept ? guess::verdict::keep : guess::verdict::unsure;
}

file_plan plan_of(std::FILE *file, std::uint64_t size) {
    file_plan plan;
    plan.size = size;
    std::uint64_t start = 0;
    do {
        try {
            plan.images.push_back(read_image(file, start));
        } catch (const fix_failure &failure) {
            if (start == 0) throw;
            throw fix_failure("image " + std::to_string(plan.images.size() + 1) + ", from byte offset " +
                              std::to_string(start) + ": " + failure.what());
        }
        const std::uint64_t end = plan.images.back().end;
        start = end < size ? next_image(file, end) : 0;
    } while (start != 0);
    return plan;
}

}  // namespace sampflip::fix
