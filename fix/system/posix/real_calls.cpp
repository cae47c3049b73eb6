// The calls of system/calls.h on a POSIX system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "system/calls.h"
#include "system/posix/attributes.h"
#include "system/posix/posix_state.h"
#include "system/posix/rename_flags.h"
#include "system/posix/signal_safe.h"

namespace sampflip::fix::system {
namespace {

// Turns a 0-or-minus-one result into 0 or errno, so it must wrap the call directly.
int error_of(int result) { return result == 0 ? 0 : errno; }

// Every call reports 0 or the error number instead of throwing, leaving it to the replace rules to
// judge each failure.
class posix_calls final : public calls {
public:
    int look_at_name(int folder, const std::string &name, file_state &state) override {
        struct stat status {};
        // AT_SYMLINK_NOFOLLOW looks at a link itself, not where it leads; on failure `state` is
        // left as it was.
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        state = state_from(status);
        return 0;
    }
    int look_at_open(int descriptor, file_state &state) override {
        struct stat status {};
        if (fstat(descriptor, &status) != 0) return errno;
        state = state_from(status);
        return 0;
    }
    int exchange(int folder, const std::string &one, const std::string &other) override {
        return exchange_names(folder, one, other);
    }
    int rename_without_replacing(int folder, const std::string &from, const std::string &to) override {
        return system::rename_without_replacing(folder, from, to);
    }
    int rename(int folder, const std::string &from, const std::string &to) override {
        // Both ends go through the same folder descriptor, so the names stay together even if the
        // folder is moved meanwhile.
        return error_of(renameat(folder, from.c_str(), folder, to.c_str()));
    }
    int link(int folder, const std::string &from, const std::string &to) override {
        return error_of(linkat(folder, from.c_str(), folder, to.c_str(), 0));
    }
    int remove(int folder, const std::string &name) override { return error_of(unlinkat(folder, name.c_str(), 0)); }
    int set_owner(int descriptor, std::int64_t owner, std::int64_t group) override {
        return error_of(fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
    }
    int set_mode(int descriptor, std::uint32_t mode) override {
        return error_of(fchmod(descriptor, static_cast<mode_t>(mode)));
    }
    int set_times(int descriptor, std::int64_t accessed_ns, std::int64_t modified_ns) override {
        // For example, -1 ns gives -1 // 1e9 = 0 rest -1, which the floor turns into -1 second and
        // 999999999 ns.
        constexpr std::int64_t second = 1'000'000'000;
        const auto time_of = [](std::int64_t ns) {
            // Floored, so that a time before 1970 keeps its nanoseconds in
            // [0, 1e9).
            std::int64_t seconds = ns / second;
            std::int64_t rest = ns % second;
            if (rest < 0) {
                rest += second;
                --seconds;
            }
            return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
        };
        // futimens takes the access time first, then the modification time.
        const timespec times[2] = {time_of(accessed_ns), time_of(modified_ns)};
        return error_of(futimens(descriptor, times));
    }
    attribute_values give_attributes(int file, int copy) override { return system::give_attributes(file, copy); }
    bool carries(int descriptor, const attribute_values &given) override { return system::carries(descriptor, given); }
    bool may_take_group(std::uint32_t group) override {
        // The effective group is checked first; other groups come from the supplementary list.
        if (group == getegid()) return true;
        // getgroups with a size of 0 returns the count. A count of 0 or below gives false, and max
        // keeps the vector's size from going negative.
        const int count = getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
        // Should the list grow between the two calls, getgroups fails, and the group is taken as
        // not held.
        return count > 0 && getgroups(count, groups.data()) >= 0 &&
               std::find(groups.begin(), groups.end(), group) != groups.end();
    }
    int hold_for_removal(int folder, const std::string &name) override {
        return hold_pending(folder, name.c_str(), name.size());
    }
    void let_go_of_removal(int slot) override { let_go_of_pending(slot); }
};

}  // namespace

// A single instance, built on first use and shared by every caller.
calls &real_calls() {
    static posix_calls the_system;
    return the_system;
}

}  // namespace sampflip::fix::system
