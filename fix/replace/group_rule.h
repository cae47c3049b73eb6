// When a new copy that cannot take its file's group must fail: where that
// group holds rights that others lack, which the copy's own group would gain.
#ifndef SAMPFLIP_FIX_REPLACE_GROUP_RULE_H
#define SAMPFLIP_FIX_REPLACE_GROUP_RULE_H

#include <cstdint>
#include <string_view>

#include "system/calls.h"

namespace sampflip::fix::replace {

// The name of the attribute that holds a file's ACL on Linux.
inline constexpr std::string_view acl_attribute = "system.posix_acl_access";

// The rights that the file's owning group holds beyond everyone's: the group
// bits of its mode, or with an ACL (`acl`, as its file system keeps it) the
// group's entry within the mask, which those bits are.
[[nodiscard]] std::uint32_t group_rights_beyond_others(std::uint32_t permissions, std::string_view acl);

// The ACL among a file's attributes; empty where it has none.
[[nodiscard]] std::string_view acl_among(const system::attribute_values &attributes);

// Whether a copy made in the folder `folder` gets the group of `file` from
// the folder: a set-group-ID folder gives new files its own group.
[[nodiscard]] bool folder_gives_group(const file_state &folder, const file_state &file);

}  // namespace sampflip::fix::replace

#endif
