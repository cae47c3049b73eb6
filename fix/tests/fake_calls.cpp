/*
 * Keeps files by inode, names and open descriptors as maps onto those inodes, and a clock that
 * moves 1000 ns at each change. make and the other-program helpers change this state directly,
 * without logging. Each system call logs its line through called, which asks `before` for an
 * error; a call given an error returns it before changing anything. Calls that take a folder
 * return EBADF for any descriptor but `folder`, before logging. Files whose last name goes stay in
 * the map, so descriptors still open on them keep reaching them.
 */
#include "fake_calls.h"

#include <cerrno>
#include <stdexcept>

namespace sampflip::fix::testing {

int fake_calls::make(const std::string &name, const std::string &bytes, system::attribute_values attributes) {
    const std::uint64_t inode = next_inode_++;
    file &made = files_[inode];
    made.state.kind = file_kind::regular;
    made.state.device = 1;
    made.state.inode = inode;
    made.state.permissions = 0644;
    made.state.owner = 1000;
    made.state.group = 1000;
    made.state.links = 1;
    made.bytes = bytes;
    made.attributes = std::move(attributes);
    made.state.size = bytes.size();
    // The clock moves before both times take its value. The first make after construction gives
    // 1'000'001'000 to each.
    made.state.modified_ns = made.state.changed_ns = clock_ns_ += 1000;
    names_[name] = inode;
    open_[next_descriptor_] = inode;
    return next_descriptor_++;
}

// A missing name gives a default file_state rather than throwing, so a test can look at a name
// that was removed.
file_state fake_calls::state_of(const std::string &name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? file_state{} : files_.at(found->second).state;
}

std::string fake_calls::bytes_of(const std::string &name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? std::string{} : files_.at(found->second).bytes;
}

std::vector<std::string> fake_calls::names() const {
    std::vector<std::string> all;
    for (const auto &[name, inode] : names_) all.push_back(name);
    return all;
}

// Throws std::out_of_range for an unknown name, so the helpers built on it need names that exist.
fake_calls::file &fake_calls::named(const std::string &name) { return files_.at(names_.at(name)); }

void fake_calls::changed(file &changed_file) { changed_file.state.changed_ns = clock_ns_ += 1000; }

void fake_calls::append(const std::string &name, const std::string &bytes, bool keep_times) {
    file &appended = named(name);
    appended.bytes += bytes;
    appended.state.size = appended.bytes.size();
    // With keep_times the modification time stays, but changed still moves the change time a tick
    // later.
    if (!keep_times) appended.state.modified_ns = clock_ns_ += 1000;
    changed(appended);
}

void fake_calls::set_permissions(const std::string &name, std::uint32_t permissions) {
    named(name).state.permissions = permissions;
    changed(named(name));
}

void fake_calls::set_owner_of(const std::string &name, std::uint32_t owner) {
    named(name).state.owner = owner;
    changed(named(name));
}

// Both names lead to one inode, so a later look at either sees the raised link count.
void fake_calls::add_name(const std::string &name, const std::string &other) {
    names_[other] = names_.at(name);
    ++named(name).state.links;
    changed(named(name));
}

void fake_calls::set_attribute(const std::string &name, const std::string &attribute, const std::string &value) {
    auto &attributes = named(name).attributes;
    bool found = false;
    // Every entry with this key takes the new value, and an unknown key goes at the end. The order
    // matters because carries compares whole lists.
    for (auto &[key, held] : attributes) {
        if (key != attribute) continue;
        held = value;
        found = true;
    }
    if (!found) attributes.emplace_back(attribute, value);
    changed(named(name));
}

void fake_calls::remove_attribute(const std::string &name, const std::string &attribute) {
    std::erase_if(named(name).attributes, [&](const auto &held) { return held.first == attribute; });
    changed(named(name));
}

// The old file keeps its inode and any open descriptor, now with one fewer link. make gives the
// name a new inode, and the descriptor it opens is dropped.
void fake_calls::save_over(const std::string &name, const std::string &bytes) {
    const std::uint64_t old = names_.at(name);
    names_.erase(name);
    --files_.at(old).state.links;
    (void)make(name, bytes);
}

// The line is logged before the hook is asked, so calls that fail still appear in the log.
int fake_calls::called(const std::string &call) {
    log.push_back(call);
    return before ? before(call) : 0;
}

int fake_calls::look_at_name(int in, const std::string &name, file_state &state) {
    if (in != folder) return EBADF;
    if (const int error = called("lstat " + name); error != 0) return error;
    // A hook error wins over ENOENT, because `before` is asked first.
    if (!names_.contains(name)) return ENOENT;
    state = named(name).state;
    return 0;
}

int fake_calls::look_at_open(int descriptor, file_state &state) {
    if (const int error = called("fstat " + std::to_string(descriptor)); error != 0) return error;
    // An unknown descriptor is logged and then refused with EBADF.
    if (!open_.contains(descriptor)) return EBADF;
    state = files_.at(open_.at(descriptor)).state;
    return 0;
}

int fake_calls::exchange(int in, const std::string &one, const std::string &other) {
    if (in != folder) return EBADF;
    if (const int error = called("exchange " + one + " " + other); error != 0) return error;
    if (!names_.contains(one) || !names_.contains(other)) return ENOENT;
    // After the swap, `one` leads to the file `other` led to, and both files' change times move.
    std::swap(names_.at(one), names_.at(other));
    changed(named(one));
    changed(named(other));
    return 0;
}

int fake_calls::rename_without_replacing(int in, const std::string &from, const std::string &to) {
    if (in != folder) return EBADF;
    if (const int error = called("rename_noreplace " + from + " " + to); error != 0) return error;
    if (!names_.contains(from)) return ENOENT;
    // A taken target is refused, with nothing changed.
    if (names_.contains(to)) return EEXIST;
    names_[to] = names_.at(from);
    names_.erase(from);
    changed(named(to));
    return 0;
}

int fake_calls::rename(int in, const std::string &from, const std::string &to) {
    if (in != folder) return EBADF;
    if (const int error = called("rename " + from + " " + to); error != 0) return error;
    if (!names_.contains(from)) return ENOENT;
    // The file being replaced loses a link, but its entry stays in files_.
    if (names_.contains(to)) --named(to).state.links;
    names_[to] = names_.at(from);
    names_.erase(from);
    changed(named(to));
    return 0;
}

int fake_calls::link(int in, const std::string &from, const std::string &to) {
    if (in != folder) return EBADF;
    if (const int error = called("link " + from + " " + to); error != 0) return error;
    if (!names_.contains(from)) return ENOENT;
    if (names_.contains(to)) return EEXIST;
    add_name(from, to);
    return 0;
}

int fake_calls::remove(int in, const std::string &name) {
    if (in != folder) return EBADF;
    if (const int error = called("unlink " + name); error != 0) return error;
    if (!names_.contains(name)) return ENOENT;
    // Only the name goes; the file stays in files_ for descriptors still open on it.
    --named(name).state.links;
    changed(named(name));
    names_.erase(name);
    return 0;
}

int fake_calls::set_owner(int descriptor, std::int64_t owner, std::int64_t group) {
    // Signed values give "-1" in the log, the form the tests match.
    if (const int error = called("fchown " + std::to_string(owner) + " " + std::to_string(group)); error != 0)
        return error;
    // An unknown descriptor throws std::out_of_range rather than returning EBADF.
    file_state &state = files_.at(open_.at(descriptor)).state;
    // A negative ID leaves that field as it is. Unlike the helpers, this call and the descriptor
    // calls below leave changed_ns untouched.
    if (owner >= 0) state.owner = static_cast<std::uint32_t>(owner);
    if (group >= 0) state.group = static_cast<std::uint32_t>(group);
    return 0;
}

int fake_calls::set_mode(int descriptor, std::uint32_t mode) {
    if (const int error = called("fchmod " + std::to_string(mode)); error != 0) return error;
    // Replaces all the permission bits, the set-ID bits included.
    files_.at(open_.at(descriptor)).state.permissions = mode;
    return 0;
}

int fake_calls::set_times(int descriptor, std::int64_t accessed_ns, std::int64_t modified_ns) {
    if (const int error = called("futimens " + std::to_string(accessed_ns) + " " + std::to_string(modified_ns));
        error != 0)
        return error;
    file_state &state = files_.at(open_.at(descriptor)).state;
    state.accessed_ns = accessed_ns;
    state.modified_ns = modified_ns;
    return 0;
}

system::attribute_values fake_calls::give_attributes(int from, int copy) {
    (void)called("give attributes");
    const system::attribute_values given = files_.at(open_.at(from)).attributes;
    // The copy's list is replaced whole, in the original's order.
    files_.at(open_.at(copy)).attributes = given;
    return given;
}

bool fake_calls::carries(int descriptor, const system::attribute_values &given) {
    (void)called("carries");
    // True only for the same entries in the same order.
    return files_.at(open_.at(descriptor)).attributes == given;
}

// Decided only by own_groups; this is not logged and the hook is not asked.
bool fake_calls::may_take_group(std::uint32_t group) { return own_groups.contains(group); }

// Returns -1 for another folder, without logging. Slots count up from 0. Holding one name twice
// gives two slots but only one entry in held_names_.
int fake_calls::hold_for_removal(int in, const std::string &name) {
    if (in != folder) return -1;
    (void)called("hold " + name);
    held_[next_slot_] = name;
    held_names_.insert(name);
    return next_slot_++;
}

void fake_calls::let_go_of_removal(int slot) {
    // Ignores the -1 that hold_for_removal gives for another folder.
    if (slot < 0) return;
    (void)called("let go " + held_.at(slot));
    held_names_.erase(held_.at(slot));
    held_.erase(slot);
}

}  // namespace sampflip::fix::testing
