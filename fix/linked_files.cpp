#include "linked_files.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "report.h"

namespace sampflip::fix {
namespace {

using file_key = std::pair<std::uint64_t, std::uint64_t>;  // device, inode

struct linked_file {
    std::uint64_t links = 0;
    std::vector<std::string> names;  // as shown, the first met first
};

// The files whose lines wait, in the order they were met; and those
// reported, which a name met later must not report again. A reported file
// costs its key alone, so that a tree of hard links (a snapshot's) costs
// what its files' names met together do, not all its names.
std::map<file_key, linked_file> &waiting() {
    static std::map<file_key, linked_file> files;
    return files;
}
std::vector<file_key> &met_order() {
    static std::vector<file_key> order;
    return order;
}
std::set<file_key> &reported() {
    static std::set<file_key> files;
    return files;
}

file_key key_of(const file_state &state) { return {state.device, state.inode}; }

// "failed\tNAME\tSENTENCE\talso: OTHER\talso: OTHER": one field for each
// other name met, escaped as names are.
void report_file(const file_key &key) {
    const auto found = waiting().find(key);
    if (found == waiting().end()) return;
    const linked_file file = std::move(found->second);
    waiting().erase(found);
    reported().insert(key);
    std::string fields;
    for (std::size_t i = 1; i < file.names.size(); ++i) {
        if (!fields.empty()) fields += '\t';
        fields += "also: " + escaped(file.names[i]);
    }
    report_failure(file.names.front(), several_names(file.links), fields);
}

}  // namespace

std::string several_names(std::uint64_t links) {
    return "has " + std::to_string(links) +
           " names (hard links), which its new copy would part; it is left as it stands";
}

bool failed_under_another_name(const file_state &state, const std::string &shown) {
    const file_key key = key_of(state);
    if (reported().contains(key)) return true;
    const auto found = waiting().find(key);
    if (found == waiting().end()) return false;
    found->second.names.push_back(shown);
    if (found->second.names.size() >= found->second.links) report_file(key);
    return true;
}

void fail_linked_file(const file_state &state, const std::string &shown) {
    const file_key key = key_of(state);
    waiting()[key] = linked_file{state.links, {shown}};
    met_order().push_back(key);
}

void report_linked_files() {
    std::vector<file_key> order = std::exchange(met_order(), {});
    for (const file_key &key : order) report_file(key);
}

}  // namespace sampflip::fix
