#include "replace/copy_attributes.h"

#include <cerrno>

#include "fix_failure.h"
#include "replace/group_rule.h"
#include "sentences.h"

namespace sampflip::fix::replace {

std::string owner_not_given(bool owner_kept, bool group_kept) {
    const char *const what = !owner_kept && !group_kept ? "owner and group" : !owner_kept ? "owner" : "group";
    return std::string("cannot give its new copy the file's ") + what +
           ", which the fix would change to the fixer's; it is left as it stands (--allow-chown fixes it anyway)";
}

system::attribute_values give_what_the_copy_takes(system::calls &calls, int copy, const file_state &made, int original,
                                                  const file_state &wanted, const std::string &described,
                                                  const copy_terms &terms) {
    // 1. The owner and group. Only a privileged process may give a file
    // away; an owner may still pass it to a group of its own. A file that
    // would change hands is left, unless the command line allows it.
    bool kept = made.owner == wanted.owner && made.group == wanted.group;
    if (!kept && calls.set_owner(copy, wanted.owner, wanted.group) == 0) kept = true;
    const bool group_kept = kept || calls.set_owner(copy, -1, wanted.group) == 0;
    if (!kept && !terms.allow_chown) throw fix_failure(owner_not_given(made.owner == wanted.owner, group_kept));
    // 2. The attributes: after the owner, whose change clears file
    // capabilities; before the permissions, which set the ACL's mask to
    // their group bits, as the file's is.
    system::attribute_values given = calls.give_attributes(original, copy);
    if (!group_kept && group_rights_beyond_others(wanted.permissions, acl_among(given)) != 0)
        fail_with_errno(sentences::group_not_given, EPERM);
    // 3. The permission bits. A program that runs as its owner or group must
    // not come to run as someone else's.
    std::uint32_t mode = wanted.permissions;
    constexpr std::uint32_t set_user_id = 04000;
    constexpr std::uint32_t set_group_id = 02000;
    if (!kept) mode &= ~(set_user_id | set_group_id);
    if (const int error = calls.set_mode(copy, mode); error != 0)
        fail_with_errno("cannot set the permissions of " + described, error);
    // 4. With -k, the times, last: the copy's last byte is written, and no
    // step above or after (fchown, fsetxattr, fchmod, the flush, the rename)
    // moves its modification or access time, only its change time.
    if (terms.keep_times) {
        if (!wanted.times_exact) throw fix_failure(sentences::times_out_of_reach);
        if (const int error = calls.set_times(copy, wanted.accessed_ns, wanted.modified_ns); error != 0)
            fail_with_errno("cannot give " + described + " the file's times", error);
    }
    return given;
}

}  // namespace sampflip::fix::replace
