#include "batch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fix_failure.h"
#include "replace/batch_limits.h"
#include "report.h"

namespace sampflip::fix {
namespace {

using replace::most_bytes;
using replace::most_lines;

struct waiting_fix {
    written_fix fix;
    std::size_t line = 0;  // its place among the lines held
    std::string failure;
};

// The files whose copies are written and wait for their flush.
std::vector<waiting_fix> &batch() {
    static std::vector<waiting_fix> files;
    return files;
}
std::uint64_t batch_bytes = 0;

// The files of the last batch put in place, whose renames and lines wait
// for the next batch's flush, or for the end.
std::vector<waiting_fix> &placed() {
    static std::vector<waiting_fix> files;
    return files;
}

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

// Closes the files' copies, the last opened first: the C library finds a
// stream to close by walking its list of open streams from the newest, which
// would make closing a large batch oldest first cost its size squared.
void let_go(std::vector<waiting_fix> &files) {
    while (!files.empty()) files.pop_back();
}

// Puts in place each copy made durable, unless its file changed meanwhile,
// and lets go of each file. Fills every line; a failure is explained at once.
bool put_in_place(std::vector<waiting_fix> &files) {
    bool all_done = true;
    hold_signals();  // two calls a batch, not two a file
    for (waiting_fix &waiting : files) {
        if (waiting.failure.empty()) {
            try {
                waiting.fix.copy->put_in_place(*waiting.fix.file, waiting.fix.as_read);
            } catch (const fix_failure &failure) {
                waiting.failure = failure.what();
            }
        }
    }
    release_signals();
    for (waiting_fix &waiting : files) {
        // In place or not, the file is done with: no other fixer need wait
        // for it any longer. (Closing a file whose name has gone may take
        // as long as freeing its blocks takes.)
        waiting.fix.file.reset();
        if (waiting.failure.empty()) {
            fill_line(waiting.line, "flipped", waiting.fix.shown, waiting.fix.detail);
            continue;
        }
        explain_failure(waiting.fix.shown, waiting.failure);
        fill_line(waiting.line, "failed", waiting.fix.shown, failure_field(waiting.failure));
        waiting.fix.copy.reset();  // removed
        all_done = false;
    }
    return all_done;
}

// Makes durable the renames of the files placed that the last flush did not
// (`renamed` says which it did), warning of each that may not survive a
// power loss.
bool settle(std::vector<waiting_fix> &files, const std::vector<bool> &renamed) {
    std::vector<std::size_t> which;
    std::vector<new_copy *> copies = copies_of(files, which);
    std::vector<std::size_t> left;
    std::vector<new_copy *> unflushed;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        if (i < renamed.size() && renamed[i]) continue;
        left.push_back(which[i]);
        unflushed.push_back(copies[i]);
    }
    const std::vector<std::string> warnings = new_copy::make_renames_durable(unflushed);
    bool all_done = true;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (warnings[i].empty()) continue;
        report_warning(files[left[i]].fix.shown, warnings[i]);
        all_done = false;
    }
    return all_done;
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
    // Lines held with no batch waiting wait behind the last batch's renames,
    // for a flush that the next file to flip would bring, however far off
    // that is: the renames are made durable now, and the lines go out.
    return !full || complete_batch(!batch_waiting());
}

bool complete_batch(bool to_the_end) {
    // A stopped run flushes no copy that it would then remove.
    stop_if_asked();
    std::vector<waiting_fix> files = std::exchange(batch(), {});
    std::vector<waiting_fix> before = std::exchange(placed(), {});
    batch_bytes = 0;
    std::vector<std::size_t> which;
    std::vector<std::size_t> which_before;
    std::vector<bool> renamed;
    // Without copies to flush, each folder's flush costs less than the file
    // system's.
    const std::vector<std::string> unflushed = new_copy::make_durable(
        copies_of(files, which), files.empty() ? std::vector<new_copy *>{} : copies_of(before, which_before), renamed);
    for (std::size_t i = 0; i < which.size(); ++i) files[which[i]].failure = unflushed[i];
    bool all_done = settle(before, renamed);
    // The lines of the files before this batch; a report that cannot be
    // written stops the run before this batch is put in place, and its
    // copies go.
    let_go(before);
    if (files.empty())
        print_held();
    else
        print_held_before(files.front().line);
    // A signal during the flush: the copies go without a rename to flush.
    if (stop_signal() != 0) {
        batch() = std::move(files);
        throw run_stopped{};
    }
    all_done &= put_in_place(files);
    placed() = std::move(files);
    // Until a line has reached standard output, and where no later flush
    // would make the renames durable, the batch's lines go out now.
    if (to_the_end || !line_printed() || !new_copy::flushes_renames_with_copies()) {
        std::vector<waiting_fix> last = std::exchange(placed(), {});
        all_done &= settle(last, {});
        // Every copy is in place or removed, and every lock let go, before a
        // line is printed: a report that cannot be written leaves nothing
        // behind.
        let_go(last);
        print_held();
    }
    return all_done;
}

std::size_t complete_stopped_run() {
    const std::size_t left = batch().size();
    let_go(batch());
    batch_bytes = 0;
    std::vector<waiting_fix> last = std::exchange(placed(), {});
    (void)settle(last, {});
    let_go(last);
    // The lines of the files removed from the batch stay empty.
    print_held();
    return left;
}

}  // namespace sampflip::fix
