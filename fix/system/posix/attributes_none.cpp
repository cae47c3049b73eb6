// Outside Linux the calls on extended attributes differ from system to
// system, and a copy takes nothing but the file's permissions, owner and
// group.
#include "system/posix/attributes.h"

namespace sampflip::fix::system {

attribute_values give_attributes(int /*file*/, int /*copy*/) { return {}; }
bool carries(int /*descriptor*/, const attribute_values & /*given*/) { return true; }
std::string acl_of(const std::string & /*path*/) { return {}; }
std::string attribute_only_privileged_may_give(const std::string & /*path*/) { return {}; }

}  // namespace sampflip::fix::system
