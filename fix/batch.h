// Files whose new copies are written, waiting to be made durable and put in
// place together: one flush for many files instead of two for each.
#ifndef SAMPFLIP_FIX_BATCH_H
#define SAMPFLIP_FIX_BATCH_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_access.h"
#include "linked_files.h"
#include "report.h"

namespace sampflip::fix {

// A file whose new copy is written and finished.
struct written_fix {
    std::unique_ptr<image_file> file;  // open, and locked until the copy is in place
    file_state as_read;
    std::unique_ptr<new_copy> copy;
    std::uint64_t size = 0;  // of the copy
    std::string shown;       // the name to report
    std::string detail;      // for the line "flipped"
};

// What the batch asks of the system, as new_copy's calls give it; a test
// stands in for it.
class batch_disk {
public:
    batch_disk() = default;
    virtual ~batch_disk() = default;
    batch_disk(const batch_disk &) = delete;
    batch_disk &operator=(const batch_disk &) = delete;

    // As new_copy::make_durable, for the copies of these files.
    virtual std::vector<std::string> make_durable(const std::vector<written_fix *> &copies,
                                                  const std::vector<written_fix *> &placed,
                                                  std::vector<bool> &renamed) = 0;
    // As new_copy::put_in_place: fails with fix_failure.
    virtual void put_in_place(written_fix &fix) = 0;
    // As new_copy::make_renames_durable.
    virtual std::vector<std::string> make_renames_durable(const std::vector<written_fix *> &placed) = 0;
    virtual std::size_t most_at_once() = 0;
    virtual bool flushes_renames_with_copies() = 0;
    // hold_signals and release_signals, around the batch's renames.
    virtual void hold_signals() = 0;
    virtual void release_signals() = 0;
    // stop_signal: whether a signal has asked the run to stop.
    virtual int stop_signal() = 0;
};

// The system's own.
batch_disk &real_disk();

// The batch of one run, which main owns; its lines go to `report`.
class fix_batch {
public:
    fix_batch(run_report &report, batch_disk &disk) : report_(report), disk_(disk) {}

    // Whether files wait in the batch: a fixer whose locked files wait must
    // not wait for the lock of another file.
    [[nodiscard]] bool waiting() const { return !files_.empty(); }

    // Adds a file to the batch; its line waits with the batch.
    void add(written_fix fix);

    // Completes the batch when it holds as many files, bytes or lines as it
    // may; lines held behind a batch already in place go out then too, its
    // renames made durable. Returns what complete returns, or true.
    bool complete_if_full();

    // Makes every copy of the batch durable, together with the renames of
    // the batch before where the system allows it, and prints the lines held
    // for the files before this batch; then puts each copy in place unless
    // its file changed meanwhile. The renames, and the lines held meanwhile,
    // then wait for the next batch's flush, unless `to_the_end`, or no line
    // has reached standard output yet, or the system needs a flush of their
    // own: they are made durable and printed now. Returns false when a file
    // failed, or was flipped without its rename made durable, after saying
    // so.
    bool complete(bool to_the_end = true);

    // Once a signal has asked the run to stop: removes the copies waiting in
    // the batch, makes the renames done durable, and prints every line held
    // but those of the files whose copies went. Returns how many files that
    // is.
    std::size_t complete_stopped_run();

private:
    struct waiting_fix {
        written_fix fix;
        std::size_t line = 0;  // its place among the lines held
        std::string failure;
    };

    bool put_in_place(std::vector<waiting_fix> &files);
    bool settle(std::vector<waiting_fix> &files, const std::vector<bool> &renamed);

    run_report &report_;
    batch_disk &disk_;
    // The files whose copies are written and wait for their flush.
    std::vector<waiting_fix> files_;
    std::uint64_t bytes_ = 0;
    // The files of the last batch put in place, whose renames and lines wait
    // for the next batch's flush, or for the end.
    std::vector<waiting_fix> placed_;
};

// What main owns for a run, and hands to the walk and to the fix of each
// file.
struct run {
    run_report report;
    fix_batch batch{report, real_disk()};
    linked_files linked{report};
    // With --flip, each file flipped (or, in a dry run, to flip) by the path
    // that every name of it leads to: met again under any name, or the same,
    // it is not flipped back.
    std::set<std::string> flipped;
};

}  // namespace sampflip::fix

#endif
