/*
 * Reads a file's mode and its raw ACL to find the rights its owning group holds that others lack,
 * and tells whether a set-group-ID folder hands a new file its group.
 */
#include "replace/group_rule.h"

#include <algorithm>

namespace sampflip::fix::replace {

std::uint32_t group_rights_beyond_others(std::uint32_t permissions, std::string_view acl) {
    std::uint32_t group = (permissions >> 3) & 7;
    // A version of 4 bytes, then entries of 8: a tag and rights of 2 bytes
    // each, and an ID, little-endian.
    constexpr std::size_t entry = 8;
    constexpr std::uint32_t group_entry = 0x04;
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(acl[i])); };
    // Only whole 8-byte entries are read. An ACL shorter than 12 bytes, or an empty one, leaves
    // the mode's group bits as they are.
    for (std::size_t start = 4; start + entry <= acl.size(); start += entry)
        if ((at(start) | at(start + 1) << 8) == group_entry) group &= at(start + 2);
    // The others bits are taken away. Mode 0754 gives group 5 and others 4, so 1 is returned.
    return group & ~permissions & 7;
}

std::string_view acl_among(const system::attribute_values &attributes) {
    const auto acl = std::find_if(attributes.begin(), attributes.end(),
                                  [](const auto &attribute) { return attribute.first == acl_attribute; });
    // The view points into `attributes` and lasts only as long as they do.
    return acl == attributes.end() ? std::string_view{} : std::string_view{acl->second};
}

bool folder_gives_group(const file_state &folder, const file_state &file) {
    constexpr std::uint32_t set_group_id = 02000;
    return (folder.permissions & set_group_id) != 0 && folder.group == file.group;
}

}  // namespace sampflip::fix::replace
