// A stand-in for the system under the rules of replace/: one folder kept in
// memory, whose names lead to files with a state, bytes and attributes, and
// a log of every call made on it. Before each call a test may have another
// program change the folder, or have the call fail with an error number.
#ifndef SAMPFLIP_FIX_TESTS_FAKE_CALLS_H
#define SAMPFLIP_FIX_TESTS_FAKE_CALLS_H

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/calls.h"

namespace sampflip::fix::testing {

class fake_calls final : public system::calls {
public:
    static constexpr int folder = 3;

    struct file {
        file_state state;
        std::string bytes;
        system::attribute_values attributes;
    };

    // Makes a file under `name`, and returns a descriptor open on it.
    int make(const std::string &name, const std::string &bytes, system::attribute_values attributes = {});
    // The state of what `name` leads to, as a look would give it.
    [[nodiscard]] file_state state_of(const std::string &name) const;
    // The bytes of what `name` leads to; "" for no file.
    [[nodiscard]] std::string bytes_of(const std::string &name) const;
    [[nodiscard]] bool has(const std::string &name) const { return names_.contains(name); }
    [[nodiscard]] std::vector<std::string> names() const;
    [[nodiscard]] const std::set<std::string> &held_for_removal() const { return held_names_; }

    // What another program does. Each moves the change time, as the kernel
    // does; `keep_times` writes without moving the modification time.
    void append(const std::string &name, const std::string &bytes);
    void set_permissions(const std::string &name, std::uint32_t permissions);
    void set_owner_of(const std::string &name, std::uint32_t owner);
    void add_name(const std::string &name, const std::string &other);
    void set_attribute(const std::string &name, const std::string &attribute, const std::string &value);
    void remove_attribute(const std::string &name, const std::string &attribute);
    // Saves `bytes` as a new file renamed over `name`, as an editor does.
    void save_over(const std::string &name, const std::string &bytes);

    // Called before each call with its log line ("exchange a b"); returns
    // the error the call fails with, or 0 for it to go on.
    std::function<int(const std::string &call)> before;
    // The calls made, in order, each as "what its arguments".
    std::vector<std::string> log;
    // The groups an unprivileged process may give a file.
    std::set<std::uint32_t> own_groups;

    int look_at_name(int in, const std::string &name, file_state &state) override;
    int look_at_open(int descriptor, file_state &state) override;
    int exchange(int in, const std::string &one, const std::string &other) override;
    int rename_without_replacing(int in, const std::string &from, const std::string &to) override;
    int rename(int in, const std::string &from, const std::string &to) override;
    int link(int in, const std::string &from, const std::string &to) override;
    int remove(int in, const std::string &name) override;
    int set_owner(int descriptor, std::int64_t owner, std::int64_t group) override;
    int set_mode(int descriptor, std::uint32_t mode) override;
    int set_times(int descriptor, std::int64_t accessed_ns, std::int64_t modified_ns) override;
    system::attribute_values give_attributes(int from, int copy) override;
    bool carries(int descriptor, const system::attribute_values &given) override;
    bool may_take_group(std::uint32_t group) override;
    int hold_for_removal(int in, const std::string &name) override;
    void let_go_of_removal(int slot) override;

private:
    int called(const std::string &call);
    file &named(const std::string &name);
    void changed(file &changed_file);

    std::map<std::uint64_t, file> files_;  // by inode
    std::map<std::string, std::uint64_t> names_;
    std::map<int, std::uint64_t> open_;  // descriptors
    std::map<int, std::string> held_;    // slots
    std::set<std::string> held_names_;
    std::uint64_t next_inode_ = 100;
    int next_descriptor_ = 10;
    int next_slot_ = 0;
    std::int64_t clock_ns_ = 1'000'000'000;
};

}  // namespace sampflip::fix::testing

#endif
