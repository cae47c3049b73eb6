/*
 * Builds a file_plan by walking the file's images with a judge visitor. For each image, read_rows
 * weighs its rows through the guess and keeps the verdict, after any verdict_choice, in the
 * visitor. Where it can, bands_in_file reads the later bands of a raw raster straight from the
 * window. done then folds that verdict into the plan's counts, flip bits, first verdicts and kept
 * spans. The visitor's verdict and widened flag carry over from read_rows to done, so the walk
 * must call the two in that order for each image.
 */
#include "image_plan.h"

#include <optional>
#include <vector>

#include "image_evidence.h"
#include "image_walk.h"

namespace sampflip::fix {
namespace {

// The slot in counts: flip 0, keep 1, and any other verdict 2, in the header's order of flip, keep
// and unsure.
std::size_t slot_of(guess::verdict verdict) {
    switch (verdict) {
        case guess::verdict::flip: return 0;
        case guess::verdict::keep: return 1;
        default: return 2;
    }
}

// Whether the bands of a raw raster that must agree with its first rows do,
// read straight from the file while the library holds its place in the
// first rows; the walk then passes over the rest of the raster unread. A
// plain raster, or a window whose reads would move the library's stream,
// leaves the bands to be weighed as the rows come.
std::optional<bool> bands_in_file(file_window &window, const stream_desc &desc, const image_span &span,
                                  const guess::order_evidence &lead, std::uint32_t settled_rows) {
    // Nothing is read here when the raster is text, whose rows have no fixed width in bytes, or
    // when a read of the window would move the stream the library reads rows from.
    if (span.plain || !window.reads_apart_from_stream()) return std::nullopt;
    // Each row is taken as cols times planes samples of two bytes: 100 columns of 3 planes make
    // 600 bytes.
    const std::size_t row_bytes = std::size_t{desc.cols} * desc.planes * 2;
    std::vector<unsigned char> bytes(row_bytes);
    return guess::bands_agree(lead, settled_rows, desc, [&](std::uint32_t r, sample *samples) {
        // Row r starts r whole rows past the raster's first byte, so row 2 of 600-byte rows starts
        // 1200 bytes in; a short read, as in a raster cut short, returns false for that row.
        if (window.read_into(span.raster + std::uint64_t{r} * row_bytes, bytes.data(), row_bytes) != row_bytes)
            return false;
        // Each sample is read high byte first: the bytes 0x12 0x34 make the sample 0x1234.
        for (std::size_t i = 0; i < row_bytes / 2; ++i)
            samples[i] = static_cast<sample>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
        return true;
    });
}

class judge final : public image_visitor {
public:
    judge(file_window &window, file_plan &plan, const verdict_choice &choose, std::size_t span_limit)
        : window_(window), plan_(plan), choose_(choose), span_limit_(span_limit) {}

    void read_rows(stream_desc &desc, const image_span &span) override {
        const guess::order_evidence evidence =
            guess::weigh_rows(desc, [&](const guess::order_evidence &lead, std::uint32_t settled_rows) {
                return bands_in_file(window_, desc, span, lead, settled_rows);
            });
        verdict_ = guess::verdict_on(desc, evidence);
        widened_ = guess::every_sample_a_multiple_of_256(evidence);
        // When a verdict_choice is given, it decides the verdict from the image's index and the
        // verdict the guess reached.
        if (choose_) verdict_ = choose_(span.index, verdict_);
    }

    void done(const image_span &span) override {
        ++plan_.counts[slot_of(verdict_)];
        plan_.widened += widened_ ? 1 : 0;
        const bool flip = verdict_ == guess::verdict::flip;
        plan_.flips.push_back(flip);
        plan_.flips_plain |= flip && span.plain;
        // Only the first listed_images verdicts are kept, so the list stays bounded however many
        // images the file has.
        if (plan_.first.size() < listed_images) plan_.first.push_back(verdict_);
        // Once spans_kept is false it stays false, and later flips keep no span.
        if (flip && plan_.spans_kept) keep(span);
    }

private:
    void keep(const image_span &span) {
        // With a limit of 2048, the 2048th flip is still kept, and the 2049th drops them all.
        if (plan_.spans.size() < span_limit_) {
            plan_.spans.push_back(span);
            return;
        }
        plan_.spans_kept = false;
        std::vector<image_span>().swap(plan_.spans);  // its memory given back, not merely emptied
    }

    file_window &window_;
    file_plan &plan_;
    const verdict_choice &choose_;
    std::size_t span_limit_;
    guess::verdict verdict_ = guess::verdict::keep;
    bool widened_ = false;
};

}  // namespace

std::uint64_t file_plan::count(guess::verdict verdict) const { return counts[slot_of(verdict)]; }

guess::verdict file_plan::overall() const {
    if (flips_any()) return guess::verdict::flip;
    // With no flip, one unsure image among three makes the file unsure.
    return count(guess::verdict::keep) == images ? guess::verdict::keep : guess::verdict::unsure;
}

std::string file_plan::detail() const {
    if (images < 2) return {};
    std::string detail = "images:";
    if (images <= listed_images) {
        for (const guess::verdict verdict : first) {
            detail += ' ';
            detail += guess::verdict_word(verdict);
        }
        return detail;
    }
    // For 20 images, of which 2 flip: "images: 20, flip 2, keep 18, unsure 0".
    detail += ' ' + std::to_string(images);
    for (const guess::verdict verdict : {guess::verdict::flip, guess::verdict::keep, guess::verdict::unsure}) {
        detail += ", ";
        detail += guess::verdict_word(verdict);
        detail += ' ' + std::to_string(count(verdict));
    }
    return detail;
}

std::string file_plan::widened_note() const {
    if (widened == 0) return {};
    std::string note = "every sample a multiple of 256";
    if (images > 1) note += " in " + std::to_string(widened) + " of " + std::to_string(images) + " images";
    return note;
}

file_plan plan_of(file_window &window, std::uint64_t size, const verdict_choice &choose, std::size_t span_limit) {
    file_plan plan;
    plan.size = size;
    // The visitor holds references to the plan and to choose, so it must not outlive this call.
    judge visitor(window, plan, choose, span_limit);
    plan.images = walk_images(window, size, visitor);
    return plan;
}

}  // namespace sampflip::fix
