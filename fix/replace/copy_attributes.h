// What a new copy takes from its file, and in which order: the owner and
// group, then the extended attributes with the ACL last, then the mode, then
// with -k the times.
#ifndef SAMPFLIP_FIX_REPLACE_COPY_ATTRIBUTES_H
#define SAMPFLIP_FIX_REPLACE_COPY_ATTRIBUTES_H

#include <string>

#include "copy_terms.h"
#include "system/calls.h"

namespace sampflip::fix::replace {

// Gives the copy open at `copy`, whose state is `made` and whose last byte
// is written, the permission bits of the file open at `original` as it was
// opened (`wanted`), and its owner and group, or fails unless `terms` allow
// the fixer's own where the process may not set them (the set-user-ID and
// set-group-ID bits only with them); then its attributes, and with `terms`
// its times; or fails, with `described` naming the copy. Returns the
// attributes given.
system::attribute_values give_what_the_copy_takes(system::calls &calls, int copy, const file_state &made, int original,
                                                  const file_state &wanted, const std::string &described,
                                                  const copy_terms &terms = {});

// Why a copy that could not take the file's owner (`owner_kept` false), or
// its group, fails, naming --allow-chown; for a dry run too.
std::string owner_not_given(bool owner_kept, bool group_kept);

}  // namespace sampflip::fix::replace

#endif
