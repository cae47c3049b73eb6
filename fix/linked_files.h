// Files with several names (hard links), which a fix cannot replace without
// parting the names: each fails once in a run, on one line that lists the
// other names the run met it under, with one line on standard error.
#ifndef SAMPFLIP_FIX_LINKED_FILES_H
#define SAMPFLIP_FIX_LINKED_FILES_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report.h"
#include "system/file_state.h"

namespace sampflip::fix {

// The sentence of such a file, on its line and on standard error.
std::string several_names(std::uint64_t links);

// The files of several names that one run failed, which main owns; their
// lines go to `report`.
class linked_files {
public:
    explicit linked_files(run_report &report) : report_(report) {}

    // Whether the file of `state` (its device and inode) has failed already
    // under another name in this run: `shown` then joins its line, and the
    // file is done with, unread.
    bool failed_under_another_name(const file_state &state, const std::string &shown);

    // A file to flip that has several names, met under `shown`: it fails.
    // Its line waits until the run has met as many names as it has, or
    // until the run ends (report_the_rest).
    void fail(const file_state &state, const std::string &shown);

    // Once the run is over, or stopped: the lines of the files some of whose
    // names the run did not meet.
    void report_the_rest();

private:
    using file_key = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
    struct linked_file {
        std::uint64_t links = 0;
        std::vector<std::string> names;  // as shown, the first met first
    };

    void report_file(const file_key &key);

    run_report &report_;
    // The files whose lines wait, and the order they were met in; and those
    // reported, which a name met later must not report again. A reported
    // file costs its key alone, so that a tree of hard links (a snapshot's)
    // costs the names of the files it has met some names of, not all.
    std::map<file_key, linked_file> waiting_;
    std::vector<file_key> met_order_;
    std::set<file_key> reported_;
};

}  // namespace sampflip::fix

#endif
