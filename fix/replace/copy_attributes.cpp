#include "replace/copy_attributes.h"

#include <cerrno>

#include "fix_failure.h"
#include "replace/group_rule.h"
#include "sentences.h"

namespace sampflip::fix::replace {

system::attribute_values give_what_the_copy_takes(system::calls &calls, int copy, const file_state &made, int original,
                                                  const file_state &wanted, const std::string &described) {
    // Only a privileged process may give a file away; an owner may still
    // pass it to a group of its own.
    bool kept = made.owner == wanted.owner && made.group == wanted.group;
    if (!kept && calls.set_owner(copy, wanted.owner, wanted.group) == 0) kept = true;
    const bool group_kept = kept || calls.set_owner(copy, -1, wanted.group) == 0;
    // After the owner, whose change clears file capabilities; before the
    // permissions, which set the ACL's mask to their group bits, as the
    // file's is.
    system::attribute_values given = calls.give_attributes(original, copy);
    if (!group_kept && group_rights_beyond_others(wanted.permissions, acl_among(given)) != 0)
        fail_with_errno(sentences::group_not_given, EPERM);
    std::uint32_t mode = wanted.permissions;
    // A program that runs as its owner or group must not come to run as
    // someone else's.
    constexpr std::uint32_t set_user_id = 04000;
    constexpr std::uint32_t set_group_id = 02000;
    if (!kept) mode &= ~(set_user_id | set_group_id);
    if (const int error = calls.set_mode(copy, mode); error != 0)
        fail_with_errno("cannot set the permissions of " + described, error);
    return given;
}

}  // namespace sampflip::fix::replace
