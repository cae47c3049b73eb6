/*
 * Proves or refutes that a backup is its file before a fix by walking both files image by image
 * and comparing them piece by piece. spans_of finds the file's images with a visitor that skips
 * their rows, while judged_span_list also records, from the backup's own rows, whether the fix's
 * judgement would flip each image. why_not_before_fix pairs the images in order and checks the gap
 * before each one, its header, its raster, and the bytes after the last image. It returns the
 * first difference as a sentence. compare_bytes compares raw rasters through the two windows, and
 * compare_samples rereads plain ones through the library.
 */
#include "backup_proof.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dravel.h"
#include "file_offsets.h"
#include "fix_failure.h"
#include "image_evidence.h"
#include "image_walk.h"
#include "verdict.h"

namespace sampflip::fix {
namespace {

// Where each image lies; the rasters are compared after the walk, both files
// at once.
class span_list final : public image_visitor {
public:
    // One span per image the walk finishes, in file order.
    std::vector<image_span> spans;
    void read_rows(stream_desc & /*desc*/, const image_span & /*span*/) override {}
    void done(const image_span &span) override { spans.push_back(span); }
};

std::vector<image_span> spans_of(file_window &window, std::uint64_t size) {
    span_list list;
    (void)walk_images(window, size, list);
    return std::move(list.spans);
}

// Where each image of the backup lies, and whether a fix would flip it: the
// fix's own rule is what tells the file before a fix from the file after
// one, which the bytes alone cannot, each being the other swapped.
class judged_span_list final : public image_visitor {
public:
    std::vector<image_span> spans;
    std::vector<bool> flips;
    // Runs once per image before done(), so flip_ holds the judgement for the span that done()
    // records next; an image of one-byte samples is never marked to flip.
    void read_rows(stream_desc &desc, const image_span & /*span*/) override {
        flip_ = desc.sample_bytes == 2 && guess::judge(guess::weigh_rows(desc)).verdict == guess::verdict::flip;
    }
    void done(const image_span &span) override {
        spans.push_back(span);
        flips.push_back(flip_);
    }

private:
    bool flip_ = false;
};

// How one raster of the backup stands to the file's.
struct raster_match {
    // Both start true so compare_samples can only clear them; a raster with no samples keeps both.
    bool same = true;
    bool swapped = true;  // every sample's two bytes exchanged
};

raster_match compare_bytes(file_window &a, std::uint64_t a_from, file_window &b, std::uint64_t b_from,
                           std::uint64_t count, bool pairs) {
    // Swapping is only tested for pairs, so a raster of one-byte samples can only be the same.
    raster_match match{.same = true, .swapped = pairs};
    // Stops as soon as neither outcome can still hold.
    while (count != 0 && (match.same || match.swapped)) {
        const auto x = a.from(a_from, 2);
        const auto y = b.from(b_from, 2);
        std::size_t n = std::min({x.size(), y.size()});
        if (n > count) n = static_cast<std::size_t>(count);
        // Rounded down to whole pairs so the swap test never reads half a pair beyond n; a lone
        // byte where a pair was wanted means a file ended early.
        if (pairs && n > 1) n &= ~std::size_t{1};
        if (n == 0 || (pairs && n % 2 != 0)) return {.same = false, .swapped = false};  // cut short meanwhile
        if (match.same && std::memcmp(x.data(), y.data(), n) != 0) match.same = false;
        // File bytes 12 34 against backup bytes 34 12 leave swapped true and same false.
        for (std::size_t i = 0; match.swapped && i < n; i += 2) match.swapped = x[i] == y[i + 1] && x[i + 1] == y[i];
        a_from += n;
        b_from += n;
        count -= n;
    }
    return match;
}

bool same_bytes(file_window &a, std::uint64_t a_from, file_window &b, std::uint64_t b_from, std::uint64_t count) {
    return compare_bytes(a, a_from, b, b_from, count, false).same;
}

// 0x1234 becomes 0x3412.
sample swapped_sample(sample value) { return ((value & 0xffU) << 8) | (value >> 8); }

// A plain raster is read through the library from each file's own stream,
// as the rewrite reads one, row by row from both at once.
raster_match compare_samples(file_window &a, const image_span &a_span, file_window &b, const image_span &b_span) {
    stream_desc x;
    stream_desc y;
    // Each file's own stream is sought to the image's start, so the library reads the header again
    // from there.
    seek_to(a.file(), a_span.start);
    pnm_readpaminit(a.file(), &x, sizeof x);
    seek_to(b.file(), b_span.start);
    pnm_readpaminit(b.file(), &y, sizeof y);
    raster_match match;
    if (x.rows != y.rows || x.cols != y.cols || x.planes != y.planes) return {.same = false, .swapped = false};
    const guess::owned_row x_row(pnm_allocpamrow(&x));
    const guess::owned_row y_row(pnm_allocpamrow(&y));
    for (std::uint32_t row = 0; row < x.rows; ++row) {
        pnm_readpamrow(&x, x_row.get());
        pnm_readpamrow(&y, y_row.get());
        for (std::uint32_t col = 0; col < x.cols; ++col)
            for (std::uint32_t plane = 0; plane < x.planes; ++plane) {
                const sample p = x_row[col][plane];
                const sample q = y_row[col][plane];
                // Values rather than their spelling are compared, so a plain raster written with
                // other spacing can still be found swapped.
                match.same = match.same && p == q;
                match.swapped = match.swapped && p == swapped_sample(q);
            }
    }
    return match;
}

std::string image_named(std::size_t index, std::size_t images) {
    // index counts from zero: index 1 of 3 is named image 2.
    return images == 1 ? std::string("its image") : "image " + std::to_string(index + 1);
}

std::string counted_images(std::size_t count) { return std::to_string(count) + (count == 1 ? " image" : " images"); }

}  // namespace

std::string why_not_before_fix(file_window &file, std::uint64_t file_size, file_window &backup,
                               std::uint64_t backup_size) {
    // A file that does not walk whole throws out of here; only the backup's failure becomes a
    // sentence.
    const std::vector<image_span> ours = spans_of(file, file_size);
    judged_span_list theirs_judged;
    try {
        (void)walk_images(backup, backup_size, theirs_judged);
    } catch (const fix_failure &failure) {
        return std::string("it does not read whole: ") + failure.what();
    }
    const std::vector<image_span> &theirs = theirs_judged.spans;
    const std::size_t images = ours.size();
    if (theirs.size() != images)
        return "it holds " + counted_images(theirs.size()) + ", the file " + counted_images(images);
    bool flipped = false;
    std::uint64_t our_end = 0;
    std::uint64_t their_end = 0;
    for (std::size_t i = 0; i < images; ++i) {
        const image_span &f = ours[i];
        const image_span &b = theirs[i];
        const std::string image = image_named(i, images);
        // For the first image both ends are 0, so this covers everything before it; after that, it
        // covers the gap since the previous image ended.
        if (f.start - our_end != b.start - their_end ||
            !same_bytes(file, our_end, backup, their_end, f.start - our_end))
            return "the bytes before " + image + " differ";
        if (f.raster - f.start != b.raster - b.start || !same_bytes(file, f.start, backup, b.start, f.raster - f.start))
            return image + "'s header differs";
        raster_match match;
        // The file's span alone decides plain and two-byte here, once its header has matched the
        // backup's byte for byte.
        if (f.plain) {
            const bool as_written =
                f.end - f.raster == b.end - b.raster && same_bytes(file, f.raster, backup, b.raster, f.end - f.raster);
            match = as_written   ? raster_match{.same = true, .swapped = false}
                    : f.two_byte ? compare_samples(file, f, backup, b)
                                 : raster_match{.same = false, .swapped = false};
            // Written anew, the same samples in another spelling are no fix's.
            if (!as_written) match.same = false;
        } else {
            // A raw raster is compared in place: byte pairs when its samples are two bytes, plain
            // bytes otherwise.
            match = compare_bytes(file, f.raster, backup, b.raster, f.end - f.raster, f.two_byte);
        }
        if (!match.same && !match.swapped) return image + " differs";
        // A swapped raster must also be one the fix would flip, judged from the backup, which
        // holds it as it was before a flip.
        if (!match.same && !theirs_judged.flips[i])
            return (images == 1 ? std::string("the backup's image") : image + " of the backup") +
                   " would not be flipped by a fix";
        // A raster that is the same both ways, such as one whose every sample is 0x4141, counts as
        // unflipped.
        flipped = flipped || !match.same;
        our_end = f.end;
        their_end = b.end;
    }
    if (file_size - our_end != backup_size - their_end ||
        !same_bytes(file, our_end, backup, their_end, file_size - our_end))
        return "the bytes after its last image differ";
    // A backup identical to the file shows no fix at all.
    if (!flipped) return "the two hold the same images, none of them flipped";
    // Empty means the backup is proven to be the file before a fix.
    return {};
}

}  // namespace sampflip::fix
