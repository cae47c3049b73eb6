// Files with several names (hard links), which a fix cannot replace without
// parting the names: each fails once in a run, on one line that lists the
// other names the run met it under, with one line on standard error.
#ifndef SAMPFLIP_FIX_LINKED_FILES_H
#define SAMPFLIP_FIX_LINKED_FILES_H

#include <string>

#include "system/file_state.h"

namespace sampflip::fix {

// The sentence of such a file, on its line and on standard error.
std::string several_names(std::uint64_t links);

// Whether the file of `state` (its device and inode) has failed already
// under another name in this run: `shown` then joins its line, and the file
// is done with, unread.
bool failed_under_another_name(const file_state &state, const std::string &shown);

// A file to flip that has several names, met under `shown`: it fails. Its
// line waits until the run has met as many names as it has, or until the
// run ends (report_linked_files).
void fail_linked_file(const file_state &state, const std::string &shown);

// Once the run is over, or stopped: the lines of the files some of whose
// names the run did not meet.
void report_linked_files();

}  // namespace sampflip::fix

#endif
