/*
 * Tracks the failed files of several names (hard links), keyed by device and inode. fail opens a
 * waiting entry, and failed_under_another_name adds each later name to it. report_file writes the
 * entry's one line once the run has met as many names as the file has links. report_the_rest
 * writes whatever still waits, in the order the files were first met. A reported key moves to
 * reported_, so a name met after that is taken in silently.
 */
#include "linked_files.h"

namespace sampflip::fix {

std::string several_names(std::uint64_t links) {
    return "has " + std::to_string(links) +
           " names (hard links), which its new copy would part; it is left as it stands";
}

// "failed\tNAME\tSENTENCE\talso: OTHER\talso: OTHER": one field for each
// other name met, escaped as names are.
void linked_files::report_file(const file_key &key) {
    const auto found = waiting_.find(key);
    // A key already reported is no longer waiting, so reaching it again from met_order_ writes
    // nothing.
    if (found == waiting_.end()) return;
    const linked_file file = std::move(found->second);
    waiting_.erase(found);
    reported_.insert(key);
    std::string fields;
    for (std::size_t i = 1; i < file.names.size(); ++i) {
        if (!fields.empty()) fields += '\t';
        fields += "also: " + escaped(file.names[i]);
    }
    report_.failure(file.names.front(), several_names(file.links), fields);
}

bool linked_files::failed_under_another_name(const file_state &state, const std::string &shown) {
    const file_key key{state.device, state.inode};
    if (reported_.contains(key)) return true;
    const auto found = waiting_.find(key);
    if (found == waiting_.end()) return false;
    found->second.names.push_back(shown);
    // With 3 links, the third name met writes the line.
    if (found->second.names.size() >= found->second.links) report_file(key);
    return true;
}

void linked_files::fail(const file_state &state, const std::string &shown) {
    const file_key key{state.device, state.inode};
    waiting_[key] = linked_file{state.links, {shown}};
    met_order_.push_back(key);
}

void linked_files::report_the_rest() {
    // met_order_ is taken and emptied first, so a second call reports nothing.
    const std::vector<file_key> order = std::exchange(met_order_, {});
    for (const file_key &key : order) report_file(key);
}

}  // namespace sampflip::fix
