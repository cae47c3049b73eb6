// The extended attributes a new copy takes from its file, the ACL among
// them: on Linux (linux/attributes.cpp) those of the user, trusted and
// security namespaces and system.posix_acl_access; elsewhere
// (posix/attributes_none.cpp) none, as the calls differ from system to
// system.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_ATTRIBUTES_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_ATTRIBUTES_H

#include <string>

#include "system/calls.h"

namespace sampflip::fix::system {

// As calls::give_attributes and calls::carries.
attribute_values give_attributes(int file, int copy);
bool carries(int descriptor, const attribute_values &given);

// The ACL of `path`, a final link not followed, as its file system keeps
// it; empty where it has none.
std::string acl_of(const std::string &path);

// How a sentence names the first attribute of `path` that a copy takes and
// only a privileged process may give it; empty where there is none.
std::string attribute_only_privileged_may_give(const std::string &path);

}  // namespace sampflip::fix::system

#endif
