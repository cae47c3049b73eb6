// Files whose new copies are written, waiting to be made durable and put in
// place together: one flush for many files instead of two for each.
#ifndef SAMPFLIP_FIX_BATCH_H
#define SAMPFLIP_FIX_BATCH_H

#include <cstdint>
#include <memory>
#include <string>

#include "file_access.h"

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

// Whether files wait in the batch: a fixer that holds them must not wait for
// the lock of another file.
bool batch_waiting();

// Adds a file to the batch; its line waits with the batch.
void add_to_batch(written_fix fix);

// Completes the batch when it holds as many files, bytes or lines as it may;
// lines held behind a batch already in place go out then too, its renames
// made durable. Returns what complete_batch returns, or true.
bool complete_batch_if_full();

// Makes every copy of the batch durable, together with the renames of the
// batch before where the system allows it, and prints the lines held for
// the files before this batch; then puts each copy in place unless its file
// changed meanwhile. The renames, and the lines held meanwhile, then wait for
// the next batch's flush, unless `to_the_end`, or no line has reached
// standard output yet, or the system needs a flush of their own: they are
// made durable and printed now. Returns false when a file failed, or was
// flipped without its rename made durable, after saying so.
bool complete_batch(bool to_the_end = true);

// Once a signal has asked the run to stop: removes the copies waiting in the
// batch, makes the renames done durable, and prints every line held but
// those of the files whose copies went. Returns how many files that is.
std::size_t complete_stopped_run();

}  // namespace sampflip::fix

#endif
