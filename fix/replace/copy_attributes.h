// What a new copy takes from its file, and in which order: the owner and
// group, then the extended attributes with the ACL last, then the mode.
#ifndef SAMPFLIP_FIX_REPLACE_COPY_ATTRIBUTES_H
#define SAMPFLIP_FIX_REPLACE_COPY_ATTRIBUTES_H

#include <string>

#include "system/calls.h"

namespace sampflip::fix::replace {

// Gives the copy open at `copy`, whose state is `made`, the permission bits
// of the file open at `original` as it was opened (`wanted`), and its owner
// and group where the process may set them (the set-user-ID and
// set-group-ID bits only with them), and its attributes; or fails, with
// `described` naming the copy. Returns the attributes given.
system::attribute_values give_what_the_copy_takes(system::calls &calls, int copy, const file_state &made, int original,
                                                  const file_state &wanted, const std::string &described);

}  // namespace sampflip::fix::replace

#endif
