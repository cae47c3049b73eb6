#include "batch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fix_failure.h"
#include "report.h"

namespace sampflip::fix {
namespace {

// The bytes the batch's copies may hold before they go to the disk together:
// enough that a flush costs little for each file, few enough that a run
// stopped by a signal throws little away.
constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;
// The lines held behind the batch, kept files' included: a run shows its
// progress in steps of at most this many files.
constexpr std::size_t most_lines = 4096;

struct waiting_fix {
    written_fix fix;
    std::size_t line = 0;  // its place among the lines held
    std::string failure;
};

std::vector<waiting_fix> &batch() {
    static std::vector<waiting_fix> files;
    return files;
}
std::uint64_t batch_bytes = 0;

// The copies of the files not failed yet.
std::vector<new_copy *> copies_of(std::vector<waiting_fix> &files, std::vector<std::size_t> &which) {
    std::vector<new_copy *> copies;
    which.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].failure.empty()) continue;
        copies.push_back(files[i].fix.copy.get());
        which.push_back(i);
    }
    return copies;
}

}  // namespace

bool batch_waiting() { return !batch().empty(); }

void add_to_batch(written_fix fix) {
    batch_bytes += fix.size;
    waiting_fix waiting{std::move(fix), hold_line(), {}};
    batch().push_back(std::move(waiting));
}

bool complete_batch_if_full() {
    // The first file to flip goes alone until a line has reached standard
    // output: where it cannot, the run stops having fixed one file that no
    // line reports, not a batch of them.
    const std::size_t most_files = line_printed() ? new_copy::most_at_once() : 1;
    const bool full = batch().size() >= most_files || batch_bytes >= most_bytes || lines_held() >= most_lines;
    return !batch_waiting() || !full || complete_batch();
}

bool complete_batch() {
    std::vector<waiting_fix> files = std::exchange(batch(), {});
    batch_bytes = 0;
    std::vector<std::size_t> which;
    const std::vector<std::string> unflushed = new_copy::make_durable(copies_of(files, which));
    for (std::size_t i = 0; i < which.size(); ++i) files[which[i]].failure = unflushed[i];
    hold_signals();  // two calls a batch, not two a file
    for (waiting_fix &waiting : files) {
        if (!waiting.failure.empty()) continue;
        try {
            waiting.fix.copy->put_in_place(*waiting.fix.file, waiting.fix.as_read);
        } catch (const fix_failure &failure) {
            waiting.failure = failure.what();
        }
    }
    release_signals();
    const std::vector<std::string> warnings = new_copy::make_renames_durable(copies_of(files, which));
    bool all_done = true;
    for (std::size_t i = 0; i < which.size(); ++i) {
        const waiting_fix &waiting = files[which[i]];
        if (!warnings[i].empty()) {
            report_warning(waiting.fix.shown, warnings[i]);
            all_done = false;
        }
        fill_line(waiting.line, "flipped", waiting.fix.shown, waiting.fix.detail);
    }
    for (const waiting_fix &waiting : files) {
        if (waiting.failure.empty()) continue;
        explain_failure(waiting.fix.shown, waiting.failure);
        fill_line(waiting.line, "failed", waiting.fix.shown);
        all_done = false;
    }
    // Every copy is in place or removed, and every lock let go, before a
    // line is printed: a report that cannot be written leaves nothing behind.
    files.clear();
    print_held();
    return all_done;
}

}  // namespace sampflip::fix
