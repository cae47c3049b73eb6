#include "image_plan.h"

#include <algorithm>
#include <vector>

#include "file_access.h"
#include "fix_failure.h"
#include "image_evidence.h"
#include "image_walk.h"
#include "page_aligned.h"
#include "rewrite.h"

namespace sampflip::fix {
namespace {

std::size_t slot_of(guess::verdict verdict) {
    switch (verdict) {
        case guess::verdict::flip: return 0;
        case guess::verdict::keep: return 1;
        default: return 2;
    }
}

// One buffer for the runs of rasters weighed without a copy to write, kept
// from file to file.
unsigned char *scratch(std::size_t size) {
    static std::vector<unsigned char> buffer;
    return page_aligned(buffer, size);
}

class judge final : public image_visitor {
public:
    judge(file_window &window, file_plan &plan, const verdict_choice &choose, std::size_t span_limit,
          const copy_start &start)
        : window_(window), plan_(plan), choose_(choose), span_limit_(span_limit), start_(start) {}

    void read_rows(stream_desc &desc, const image_span &span) override {
        raster_written_ = false;
        const std::uint64_t end = raw_raster_end(desc, span.raster);
        // A raster cut short goes through the library, which says where.
        const bool raw_whole = !span.plain && span.two_byte && desc.rows != 0 && end <= plan_.size;
        const guess::order_evidence evidence = raw_whole ? weigh_raw(desc, span, end) : guess::weigh_rows(desc);
        const guess::judgement judged =
            desc.sample_bytes == 1 ? guess::judgement{guess::verdict::keep, {}} : guess::judge(evidence);
        verdict_ = choose_ ? choose_(span, judged.verdict) : judged.verdict;
        ground_ = judged.ground;
    }

    void done(const image_span &span) override {
        ++plan_.counts[slot_of(verdict_)];
        if (verdict_ == guess::verdict::unsure) {
            plan_.low_bytes_zero += ground_ == guess::ground::low_bytes_zero ? 1 : 0;
            plan_.high_bytes_zero += ground_ == guess::ground::high_bytes_zero ? 1 : 0;
        }
        const bool flip = verdict_ == guess::verdict::flip;
        plan_.flips.push_back(flip);
        plan_.flips_plain |= flip && span.plain;
        if (plan_.first.size() < listed_images) plan_.first.push_back(verdict_);
        if (flip && plan_.spans_kept) keep(span);
        try {
            if (raster_written_)
                writer_->end_raster(span, flip, runs_swapped_);
            else if (flip && writer())
                writer_->flip(span);
        } catch (const copy_failure &) {
            drop_copy();
        }
    }

private:
    // The writer, once the first image to flip or to lean so asks for it.
    copy_writer *writer() {
        if (!asked_) {
            asked_ = true;
            if (start_.begin) writer_ = start_.begin();
        }
        return writer_;
    }

    void drop_copy() {
        writer_ = nullptr;
        raster_written_ = false;
        start_.drop();
    }

    // Every sample of a raw raster of two-byte samples that the file holds
    // whole, `span.raster` up to `end`, weighed from its bytes. The first
    // rows, read apart, tell which way it leans; where a copy is being
    // written, or where they lean to flip and one may be started, every run
    // after them is read straight into the copy's buffer, weighed there, and
    // written, swapped when it leans to flip. done() puts right what the
    // whole raster's verdict undoes.
    guess::order_evidence weigh_raw(const stream_desc &desc, const image_span &span, std::uint64_t end) {
        guess::raster_weigher weigher(desc);
        const std::uint64_t row_bytes = (end - span.raster) / desc.rows;
        // Of whole pairs, as the runs to a copy must be: a block may be odd.
        auto first = static_cast<std::size_t>(
            std::min<std::uint64_t>(end - span.raster, std::max<std::uint64_t>(window_.block_size(), 2 * row_bytes)));
        first -= first % 2;
        // Each run goes where it lies in its page as it lies in the file's.
        const auto in_page = [](std::uint64_t offset) { return static_cast<std::size_t>(offset % page_size); };
        unsigned char *const buffer = scratch(std::max<std::size_t>(first, window_.block_size()) + page_size);
        std::uint64_t at = span.raster;
        read_exactly(at, buffer + in_page(at), first);
        weigher.add(buffer + in_page(at), first);
        at += first;
        runs_swapped_ = guess::judge(weigher.evidence()).verdict == guess::verdict::flip;
        copy_writer *copy = writer_ != nullptr || runs_swapped_ ? writer() : nullptr;
        if (copy != nullptr) {
            try {
                copy->begin_raster(span);
                copy->add_bytes(buffer + in_page(span.raster), first, runs_swapped_);
                raster_written_ = true;
            } catch (const copy_failure &) {
                drop_copy();
                copy = nullptr;
            }
        }
        while (at < end) {
            stop_if_asked();  // a large raster would keep a stopped run waiting
            const std::uint64_t left = end - at;
            std::size_t wanted = 0;
            unsigned char *into = buffer + in_page(at);
            if (copy != nullptr) {
                // A pair that the chunk's end splits is read whole.
                wanted = static_cast<std::size_t>(std::min<std::uint64_t>(copy->room(), left));
                wanted += wanted % 2;
                into = copy->tail();
            } else {
                wanted = static_cast<std::size_t>(std::min<std::uint64_t>(window_.block_size(), left));
            }
            read_exactly(at, into, wanted);
            weigher.add(into, wanted);
            at += wanted;
            if (copy == nullptr) continue;
            try {
                copy->add_run(wanted, runs_swapped_);
            } catch (const copy_failure &) {
                drop_copy();
                copy = nullptr;
            }
        }
        return weigher.evidence();
    }

    // The file was as long as the plan's size when it was opened.
    void read_exactly(std::uint64_t at, unsigned char *into, std::size_t size) {
        if (window_.copy_out(at, into, size) != size) file_changed_underneath();
    }

    void keep(const image_span &span) {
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
    const copy_start &start_;
    copy_writer *writer_ = nullptr;
    bool asked_ = false;
    guess::verdict verdict_ = guess::verdict::keep;
    guess::ground ground_ = guess::ground::distances;
    bool raster_written_ = false;  // the image's raster went to the copy as it was weighed
    bool runs_swapped_ = false;    // and it leant to flip, so that it went swapped
};

}  // namespace

std::uint64_t file_plan::count(guess::verdict verdict) const { return counts[slot_of(verdict)]; }

guess::verdict file_plan::overall() const {
    if (flips_any()) return guess::verdict::flip;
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
    detail += ' ' + std::to_string(images);
    for (const guess::verdict verdict : {guess::verdict::flip, guess::verdict::keep, guess::verdict::unsure}) {
        detail += ", ";
        detail += guess::verdict_word(verdict);
        detail += ' ' + std::to_string(count(verdict));
    }
    return detail;
}

std::string file_plan::one_byte_zero_note() const {
    std::string note;
    const auto add = [&](std::uint64_t count, const char *byte) {
        if (count == 0) return;
        note += note.empty() ? "every sample's " : ", ";
        note += byte;
        note += " byte 0";
        if (images > 1) note += " in " + std::to_string(count) + " of " + std::to_string(images) + " images";
    };
    add(low_bytes_zero, "low");
    add(high_bytes_zero, "high");
    if (!note.empty()) note += low_bytes_zero != 0 && high_bytes_zero != 0 ? ", which read" : ", which reads";
    return note.empty() ? note : note + " as 8-bit data either way";
}

file_plan plan_of(file_window &window, std::uint64_t size, const verdict_choice &choose, std::size_t span_limit,
                  const copy_start &start) {
    file_plan plan;
    plan.size = size;
    judge visitor(window, plan, choose, span_limit, start);
    plan.images = walk_images(window, size, visitor);
    return plan;
}

}  // namespace sampflip::fix
