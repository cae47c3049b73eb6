#include "batch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "fix_failure.h"
#include "replace/batch_limits.h"

namespace sampflip::fix {
namespace {

// The files not failed yet, and where each is among them.
template <typename Waiting>
std::vector<written_fix *> not_failed(std::vector<Waiting> &files, std::vector<std::size_t> &which) {
    std::vector<written_fix *> fixes;
    which.clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].failure.empty()) continue;
        fixes.push_back(&files[i].fix);
        which.push_back(i);
    }
    return fixes;
}

// Closes the files' copies, the last opened first: the C library finds a
// stream to close by walking its list of open streams from the newest, which
// would make closing a large batch oldest first cost its size squared.
template <typename Waiting>
void let_go(std::vector<Waiting> &files) {
    while (!files.empty()) files.pop_back();
}

}  // namespace

// Puts in place each copy made durable, unless its file changed meanwhile,
// and lets go of each file. Fills every line; a failure is explained at once.
bool fix_batch::put_in_place(std::vector<waiting_fix> &files) {
    bool all_done = true;
    disk_.hold_signals();  // two calls a batch, not two a file
    for (waiting_fix &waiting : files) {
        if (waiting.failure.empty()) {
            try {
                disk_.put_in_place(waiting.fix);
            } catch (const fix_failure &failure) {
                waiting.failure = failure.what();
            }
        }
    }
    disk_.release_signals();
    for (waiting_fix &waiting : files) {
        // In place or not, the file is done with: no other fixer need wait
        // for it any longer. (Closing a file whose name has gone may take
        // as long as freeing its blocks takes.)
        waiting.fix.file.reset();
        if (waiting.failure.empty()) {
            report_.fill_line(waiting.line, "flipped", waiting.fix.shown, waiting.fix.detail);
            continue;
        }
        report_.explain_failure(waiting.fix.shown, waiting.failure);
        report_.fill_line(waiting.line, "failed", waiting.fix.shown, failure_field(waiting.failure));
        waiting.fix.copy.reset();  // removed
        all_done = false;
    }
    return all_done;
}

// Makes durable the renames of the files placed that the last flush did not
// (`renamed` says which it did), warning of each that may not survive a
// power loss.
bool fix_batch::settle(std::vector<waiting_fix> &files, const std::vector<bool> &renamed) {
    std::vector<std::size_t> which;
    const std::vector<written_fix *> fixes = not_failed(files, which);
    std::vector<std::size_t> left;
    std::vector<written_fix *> unflushed;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
        if (i < renamed.size() && renamed[i]) continue;
        left.push_back(which[i]);
        unflushed.push_back(fixes[i]);
    }
    const std::vector<std::string> warnings = disk_.make_renames_durable(unflushed);
    bool all_done = true;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (warnings[i].empty()) continue;
        report_.warning(files[left[i]].fix.shown, warnings[i]);
        all_done = false;
    }
    return all_done;
}

void fix_batch::add(written_fix fix) {
    bytes_ += fix.size;
    waiting_fix waiting{std::move(fix), report_.hold_line(), {}};
    files_.push_back(std::move(waiting));
}

bool fix_batch::complete_if_full() {
    // The first file to flip goes alone until a line has reached standard
    // output: where it cannot, the run stops having fixed one file that no
    // line reports, not a batch of them.
    const std::size_t most_files = report_.line_printed() ? disk_.most_at_once() : 1;
    const bool full =
        files_.size() >= most_files || bytes_ >= replace::most_bytes || report_.lines_held() >= replace::most_lines;
    // Lines held with no batch waiting wait behind the last batch's renames,
    // for a flush that the next file to flip would bring, however far off
    // that is: the renames are made durable now, and the lines go out.
    return !full || complete(!waiting());
}

bool fix_batch::complete(bool to_the_end) {
    // A stopped run flushes no copy that it would then remove.
    if (disk_.stop_signal() != 0) throw run_stopped{};
    std::vector<waiting_fix> files = std::exchange(files_, {});
    std::vector<waiting_fix> before = std::exchange(placed_, {});
    bytes_ = 0;
    std::vector<std::size_t> which;
    std::vector<std::size_t> which_before;
    std::vector<bool> renamed;
    // Without copies to flush, each folder's flush costs less than the file
    // system's.
    const std::vector<std::string> unflushed =
        disk_.make_durable(not_failed(files, which),
                           files.empty() ? std::vector<written_fix *>{} : not_failed(before, which_before), renamed);
    for (std::size_t i = 0; i < which.size(); ++i) files[which[i]].failure = unflushed[i];
    bool all_done = settle(before, renamed);
    // The lines of the files before this batch; a report that cannot be
    // written stops the run before this batch is put in place, and its
    // copies go.
    let_go(before);
    if (files.empty())
        report_.print_held();
    else
        report_.print_held_before(files.front().line);
    // A signal during the flush: the copies go without a rename to flush.
    if (disk_.stop_signal() != 0) {
        files_ = std::move(files);
        throw run_stopped{};
    }
    all_done &= put_in_place(files);
    placed_ = std::move(files);
    // Until a line has reached standard output, and where no later flush
    // would make the renames durable, the batch's lines go out now.
    if (to_the_end || !report_.line_printed() || !disk_.flushes_renames_with_copies()) {
        std::vector<waiting_fix> last = std::exchange(placed_, {});
        all_done &= settle(last, {});
        // Every copy is in place or removed, and every lock let go, before a
        // line is printed: a report that cannot be written leaves nothing
        // behind.
        let_go(last);
        report_.print_held();
    }
    return all_done;
}

std::size_t fix_batch::complete_stopped_run() {
    const std::size_t left = files_.size();
    let_go(files_);
    bytes_ = 0;
    std::vector<waiting_fix> last = std::exchange(placed_, {});
    (void)settle(last, {});
    let_go(last);
    // The lines of the files removed from the batch stay empty.
    report_.print_held();
    return left;
}

}  // namespace sampflip::fix
