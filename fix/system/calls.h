// The calls on the file system that the rules of replacing a file make, each
// returning 0 or the system's error number, so that the rules hold no system
// call and no #if, and a test can put a stand-in in the system's place. Names
// are reached through a descriptor of their folder, as *at() calls do.
// posix/ implements it, linux/ adds what Linux has beyond POSIX
// (renameat2, extended attributes, syncfs); CMake chooses.
#ifndef SAMPFLIP_FIX_SYSTEM_CALLS_H
#define SAMPFLIP_FIX_SYSTEM_CALLS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_state.h"

namespace sampflip::fix::system {

// A file's extended attributes, its ACL among them: names and values.
using attribute_values = std::vector<std::pair<std::string, std::string>>;

class calls {
public:
    calls() = default;
    virtual ~calls() = default;
    calls(const calls &) = delete;
    calls &operator=(const calls &) = delete;

    // fstatat(AT_SYMLINK_NOFOLLOW): `name` itself, a link not followed.
    virtual int look_at_name(int folder, const std::string &name, file_state &state) = 0;
    // fstat of an open file.
    virtual int look_at_open(int descriptor, file_state &state) = 0;
    // renameat2(RENAME_EXCHANGE); EINVAL, ENOSYS or EOPNOTSUPP where the
    // file system or the system cannot.
    virtual int exchange(int folder, const std::string &one, const std::string &other) = 0;
    // renameat2(RENAME_NOREPLACE); the same errors where it cannot refuse.
    virtual int rename_without_replacing(int folder, const std::string &from, const std::string &to) = 0;
    // renameat: replaces `to`.
    virtual int rename(int folder, const std::string &from, const std::string &to) = 0;
    // linkat: never replaces `to`.
    virtual int link(int folder, const std::string &from, const std::string &to) = 0;
    // unlinkat.
    virtual int remove(int folder, const std::string &name) = 0;
    // fchown; -1 leaves the owner or the group as it is.
    virtual int set_owner(int descriptor, std::int64_t owner, std::int64_t group) = 0;
    // fchmod.
    virtual int set_mode(int descriptor, std::uint32_t mode) = 0;
    // futimens: the access and modification times, in nanoseconds since
    // 1970.
    virtual int set_times(int descriptor, std::int64_t accessed_ns, std::int64_t modified_ns) = 0;
    // Gives the copy open at `copy` the attributes of the file open at
    // `file` that a copy takes, removes those the file lacks, and returns
    // them as given; fails with the sentence that says which it could not.
    // None where the system keeps none.
    virtual attribute_values give_attributes(int file, int copy) = 0;
    // Whether the file open at `descriptor` carries exactly the attributes
    // `given` of those a copy takes.
    virtual bool carries(int descriptor, const attribute_values &given) = 0;
    // Whether an unprivileged process may give a file it owns `group`: its
    // effective group or one of its supplementary groups.
    virtual bool may_take_group(std::uint32_t group) = 0;
    // Records `name` in `folder` among the copies that a signal that ends
    // the run removes; its slot, or -1 when the record is full or the name
    // too long for it.
    virtual int hold_for_removal(int folder, const std::string &name) = 0;
    // Takes the slot out of that record; -1 is no slot.
    virtual void let_go_of_removal(int slot) = 0;
};

// The system's own.
calls &real_calls();

}  // namespace sampflip::fix::system

#endif
